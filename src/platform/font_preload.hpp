#pragma once
// The system's font configuration, read on a thread of its own while the application object
// is made. Linux: fontconfig reads its configuration files and its caches (the costliest step
// before the first text: a third of the instructions to the first paint) the first time a
// font is asked for, and nothing in QApplication's construction asks for one. Windows:
// nothing; Qt reads the system's fonts itself.
#include <thread>

namespace kanvio::platform {

class FontPreload {
public:
    FontPreload();
    ~FontPreload(); // waits
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

    // Returns once the configuration is read. Called before the first font is made: Qt would
    // otherwise read it a second time beside the thread.
    void wait();

private:
    std::thread _thread;
};

} // namespace kanvio::platform
