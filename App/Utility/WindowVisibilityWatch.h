#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWindow;

namespace corvanta {

// Tells whether a window can be seen: shown on screen (exposed) and not minimised. It reports the
// window's state after each show, hide, exposure or change of its window state; the receiver decides
// what a repeated report means.
class WindowVisibilityWatch : public QObject {
    Q_OBJECT
public:
    WindowVisibilityWatch(QWindow& window, std::function<void(bool isVisible)> report);

    static bool isVisible(const QWindow& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> window_;
    std::function<void(bool)> report_;
};

} // namespace corvanta
