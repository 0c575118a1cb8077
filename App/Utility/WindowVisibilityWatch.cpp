/*
 * Reports whether a window can be seen, both from its visibilityChanged signal and from filtered
 * events, the latter through a queued call. Each report asks isVisible afresh, so one change may
 * produce several equal reports. The watch is the window's child and goes with it.
 */
#include "Utility/WindowVisibilityWatch.h"

#include <QEvent>
#include <QWindow>

namespace corvanta {

WindowVisibilityWatch::WindowVisibilityWatch(QWindow& window, std::function<void(bool)> report)
    : QObject(&window), window_(&window), report_(std::move(report)) {
    window.installEventFilter(this);
    connect(&window, &QWindow::visibilityChanged, this, [this] {
        if (window_ && report_)
            report_(isVisible(*window_));
    });
}

bool WindowVisibilityWatch::isVisible(const QWindow& window) {
    // All three tests count: a window that is shown may still be unexposed or minimised.
    return window.isVisible() && window.isExposed() && !(window.windowStates() & Qt::WindowMinimized);
}

bool WindowVisibilityWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange: {
        // Reported once the window has taken the event in, so its exposure and state are current.
        QPointer<WindowVisibilityWatch> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->window_ && self->report_)
                    self->report_(isVisible(*self->window_));
            },
            Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
    // The event is only observed; passing it on lets the window handle it as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace corvanta
