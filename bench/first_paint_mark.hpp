#pragma once
// The floors' first paint, marked as Kanvio's own is (app_controller.cpp): when the window's
// first paint event arrives.
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "app/startup_trace.hpp"

namespace kanvio::bench {

class FirstPaintMark : public QObject {
public:
    explicit FirstPaintMark(QWidget* window) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            startup_trace::mark("first-paint");
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace kanvio::bench
