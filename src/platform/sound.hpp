#pragma once
// The desktop's information sound, played once for every new update.
#include <memory>

namespace kanvio::platform {

class Sound {
public:
    virtual ~Sound() = default;
    // Plays the information sound and returns at once; a sound that cannot play is
    // skipped silently.
    virtual void play_information() = 0;
};

// Linux: the freedesktop sound theme's "dialog-information" through libcanberra.
// Windows: MessageBeep(MB_ICONASTERISK).
std::unique_ptr<Sound> make_system_sound();

} // namespace kanvio::platform
