/*
 * Shares one atomic value between the application's palette events, which refresh it, and the
 * function handed to callers, which only loads it. follow() seeds the value from the palette, then
 * hangs an event filter on the application object. That filter holds the value weakly, so the
 * copies of the returned function decide how long it lives.
 */
#include "Shell/PaletteAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>

namespace corvanta {

namespace {

using SharedAppearance = std::atomic<TerminalAppearance>;

// Lives on the application object and keeps the shared value current; goes once nobody asks.
class PaletteWatcher : public QObject {
public:
    PaletteWatcher(std::weak_ptr<SharedAppearance> appearance, QObject* application)
        : QObject(application), appearance_(std::move(appearance)) {
        application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange) {
            // The lock fails once the last copy of the function is gone. The watcher then goes at
            // the next palette change, through deleteLater because it is still inside its own
            // filter.
            if (auto appearance = appearance_.lock())
                appearance->store(PaletteAppearance::ofApplicationPalette());
            else
                deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::weak_ptr<SharedAppearance> appearance_;
};

} // namespace

TerminalAppearance PaletteAppearance::ofApplicationPalette() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return TerminalAppearance::light;
    // Lightness runs from 0 to 255: 127 gives dark, 128 gives light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? TerminalAppearance::dark
                                                                                : TerminalAppearance::light;
}

std::function<TerminalAppearance()> PaletteAppearance::follow() {
    auto appearance = std::make_shared<SharedAppearance>(ofApplicationPalette());
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        new PaletteWatcher(appearance, application);
    return [appearance] { return appearance->load(); };
}

} // namespace corvanta
