#pragma once
// The Qt application object of a test executable, and its event loop run while a test waits.
#include <QCoreApplication>
#include <chrono>
#include <functional>

namespace kanvio::test {

// The command line an application object of a test is made with. Qt keeps references to
// both for the object's life, so they live as long as the executable.
int& app_argc();
char** app_argv();

// The one application object of the executable, made on first use and kept until it ends
// (Qt allows one at a time): app<QApplication>() where widgets are made, app() elsewhere.
// An executable asks for one kind only.
template <class App = QCoreApplication> App& app() {
    static App instance(app_argc(), app_argv());
    return instance;
}

// Runs the Qt event loop until `pred` holds; false at the deadline.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
// Runs the Qt event loop for `d`.
void pump_for(std::chrono::milliseconds d);

} // namespace kanvio::test
