#pragma once

// The moment a process has painted its window for the first time, told to whoever started it: the
// word "painted" and a line end on standard output, and the process ends there. Both sides of the
// start benchmark use it, so that both are stopped at the same point.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cstdlib>
#include <unistd.h>

namespace corvanta::benchmarks {

// Marks the first paint of a widget or of any widget inside it when it is made: a container fully
// covered by opaque children gets no paint of its own.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) {
        widget->installEventFilter(this);
        for (auto* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Reports once the event that painted the watched widget has been handled to its end: the whole
// window's repaint, flushed to the screen, not just the widget's own paint.
class FirstPaintApplication : public QApplication {
public:
    using QApplication::QApplication;
    PaintWatch* watch = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        ++depth_;
        bool result = QApplication::notify(receiver, event);
        if (--depth_ == 0 && watch && watch->painted) {
            static const char line[] = "painted\n";
            [[maybe_unused]] auto written = ::write(STDOUT_FILENO, line, sizeof line - 1);
            // What follows the first frame is not measured, nor the end of the process.
            std::_Exit(0);
        }
        return result;
    }

private:
    int depth_ = 0;
};

} // namespace corvanta::benchmarks
