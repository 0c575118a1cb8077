#include "Window/FirstFrame.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWindow>
#include <utility>

namespace corvanta {

namespace {

// The window paints its first frame while it handles its first expose; a call queued from here runs
// after that handling, with the frame on the screen.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWindow& window, std::function<void()> work)
        : QObject(&window), window_(window), work_(std::move(work)) {
        window_.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Expose && window_.isExposed()) {
            window_.removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    auto work = std::move(work_);
                    deleteLater();
                    if (work)
                        work();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWindow& window_;
    std::function<void()> work_;
};

} // namespace

void afterFirstFrame(QWidget& window, std::function<void()> work) {
    window.winId();
    new FirstFrameWatch(*window.windowHandle(), std::move(work));
}

} // namespace corvanta
