#include <windows.h>

#include "platform/sound.hpp"

namespace kanvio::platform {

namespace {

class MessageBeepSound : public Sound {
public:
    void play_information() override { MessageBeep(MB_ICONASTERISK); }
};

} // namespace

std::unique_ptr<Sound> make_system_sound() {
    return std::make_unique<MessageBeepSound>();
}

} // namespace kanvio::platform
