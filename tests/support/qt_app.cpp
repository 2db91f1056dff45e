/*
 * Supplies the arguments a test's application object is made with, and runs the Qt event loop
 * until a condition holds or time is up.
 */
#include "support/qt_app.hpp"

namespace kanvio::test {

int& app_argc() {
    static int argc = 1;
    return argc;
}

char** app_argv() {
    static char arg0[] = "kanvio-test";
    static char* argv[] = {arg0, nullptr};
    return argv;
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pred()) return true;
    }
    // A last look, which also covers a timeout of zero.
    return pred();
}

void pump_for(std::chrono::milliseconds d) {
    pump_until([] { return false; }, d);
}

} // namespace kanvio::test
