#include "app/idle_memory.hpp"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "app/app_controller.hpp"

#if defined(__linux__)
#include <malloc.h>
#endif

namespace kanvio::ui {

#if defined(__linux__)

void release_idle_memory() {
    // glibc keeps freed heap for the next allocation; in the tray there is none soon.
    ::malloc_trim(0);
}

#else

void release_idle_memory() {}

#endif

namespace {

class HiddenWatch : public QObject {
public:
    explicit HiddenWatch(QWidget& window) : QObject(&window), _window(window) {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // After the cards' deferred deletion has run.
        if (event->type() == QEvent::Hide)
            QTimer::singleShot(std::chrono::seconds(1), this, [this] { release(); });
        return false;
    }
    void release() {
        if (!_window.isVisible()) release_idle_memory();
    }

private:
    QWidget& _window;
};

} // namespace

void release_memory_while_hidden(AppController& controller, QWidget& window) {
    auto* watch = new HiddenWatch(window);
    // Queued: the window's own refresh of the pass runs first.
    QObject::connect(
        &controller, &AppController::pollDone, watch, [watch] { watch->release(); }, Qt::QueuedConnection);
    QObject::connect(
        &controller, &AppController::turnsDone, watch, [watch] { watch->release(); }, Qt::QueuedConnection);
}

} // namespace kanvio::ui
