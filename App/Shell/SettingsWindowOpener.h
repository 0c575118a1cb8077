#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace corvanta {

// The settings window: a top-level window made the first time it is asked for, and shown, raised
// and activated on every later request instead of a second one. Closing it only hides it.
class SettingsWindowOpener {
public:
    // `makeContent` makes the window's body, once.
    explicit SettingsWindowOpener(std::function<QWidget*()> makeContent);
    ~SettingsWindowOpener();
    SettingsWindowOpener(const SettingsWindowOpener&) = delete;
    SettingsWindowOpener& operator=(const SettingsWindowOpener&) = delete;

    QWidget& open();
    // The window once made.
    QWidget* window() const { return window_; }

private:
    std::function<QWidget*()> makeContent_;
    QPointer<QWidget> window_;
};

} // namespace corvanta
