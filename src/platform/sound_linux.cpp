#include <alsa/asoundlib.h>
#include <canberra.h>
#include <dlfcn.h>

#include "platform/sound.hpp"

namespace kanvio::platform {

namespace {

// libcanberra and ALSA are opened when the sound is set up, after the window shows, not
// linked: they and what they pull in are no part of the start. Without them there is no
// sound, and nothing else changes.
struct Canberra {
    decltype(&::ca_context_create) create = nullptr;
    decltype(&::ca_context_destroy) destroy = nullptr;
    decltype(&::ca_context_change_props) change_props = nullptr;
    decltype(&::ca_context_play) play = nullptr;

    static Canberra open() {
        Canberra c;
        void* lib = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return c;
        c.create = reinterpret_cast<decltype(create)>(::dlsym(lib, "ca_context_create"));
        c.destroy = reinterpret_cast<decltype(destroy)>(::dlsym(lib, "ca_context_destroy"));
        c.change_props = reinterpret_cast<decltype(change_props)>(::dlsym(lib, "ca_context_change_props"));
        c.play = reinterpret_cast<decltype(play)>(::dlsym(lib, "ca_context_play"));
        if (c.create == nullptr || c.destroy == nullptr || c.change_props == nullptr || c.play == nullptr)
            return Canberra{};
        return c;
    }
    bool usable() const { return create != nullptr; }
};

// libcanberra plays through ALSA, which writes a paragraph to the standard error stream
// each time there is no sound device. A sound that cannot play is skipped silently.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() {
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using set_handler = int (*)(snd_lib_error_handler_t);
    if (auto set = reinterpret_cast<set_handler>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(&quiet_alsa);
}

class CanberraSound : public Sound {
public:
    CanberraSound() : _ca(Canberra::open()) {
        if (!_ca.usable()) return;
        silence_alsa();
        if (_ca.create(&_context) != CA_SUCCESS) {
            _context = nullptr;
            return;
        }
        _ca.change_props(_context, CA_PROP_APPLICATION_NAME, "Kanvio", CA_PROP_APPLICATION_ID, "kanvio", nullptr);
    }
    ~CanberraSound() override {
        if (_context != nullptr) _ca.destroy(_context);
    }
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    void play_information() override {
        if (_context == nullptr) return;
        // Asynchronous: libcanberra plays on a thread of its own. Without an audio device
        // the call fails, and there is nothing to tell anyone.
        _ca.play(_context, 0, CA_PROP_EVENT_ID, "dialog-information", CA_PROP_EVENT_DESCRIPTION, "Kanvio update",
                 CA_PROP_MEDIA_ROLE, "event", nullptr);
    }

private:
    Canberra _ca;
    ca_context* _context = nullptr;
};

} // namespace

std::unique_ptr<Sound> make_system_sound() {
    return std::make_unique<CanberraSound>();
}

} // namespace kanvio::platform
