#include <alsa/asoundlib.h>
#include <canberra.h>

#include "platform/sound.hpp"

namespace kanvio::platform {

namespace {

// libcanberra plays through ALSA, which writes a paragraph to the standard error stream
// each time there is no sound device. A sound that cannot play is skipped silently.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

class CanberraSound : public Sound {
public:
    CanberraSound() {
        snd_lib_error_set_handler(&quiet_alsa);
        if (ca_context_create(&_context) != CA_SUCCESS) {
            _context = nullptr;
            return;
        }
        ca_context_change_props(_context, CA_PROP_APPLICATION_NAME, "Kanvio", CA_PROP_APPLICATION_ID,
                                "kanvio", nullptr);
    }
    ~CanberraSound() override {
        if (_context != nullptr) ca_context_destroy(_context);
    }
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    void play_information() override {
        if (_context == nullptr) return;
        // Asynchronous: libcanberra plays on a thread of its own. Without an audio device
        // the call fails, and there is nothing to tell anyone.
        ca_context_play(_context, 0, CA_PROP_EVENT_ID, "dialog-information", CA_PROP_EVENT_DESCRIPTION,
                        "Kanvio update", CA_PROP_MEDIA_ROLE, "event", nullptr);
    }

private:
    ca_context* _context = nullptr;
};

} // namespace

std::unique_ptr<Sound> make_system_sound() {
    return std::make_unique<CanberraSound>();
}

} // namespace kanvio::platform
