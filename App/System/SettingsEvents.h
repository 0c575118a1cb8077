#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace corvanta {

class ObservableDefaults;

// Joins outside events to the main window: the moments at which scheduled prompts may have become
// due (the window shown, a clock change, a wake) run what is due, and the settings window's request
// to close a worktree's browser page reaches the window, which the settings window cannot reach.
class SettingsEvents : public QObject {
    Q_OBJECT
public:
    static constexpr const char* closeBrowserRequestKey = "closeBrowserRequest";
    static constexpr const char* closeBrowserPathKey = "closeBrowserPath";

    // `runDue` runs the due scheduled prompts (none: nothing to run); `onCloseBrowser` closes the
    // browser page of a worktree path. Only later increments of the request counter act.
    SettingsEvents(ObservableDefaults& defaults, std::function<void()> runDue,
                   std::function<void(const std::string&)> onCloseBrowser, QObject* parent = nullptr);

    // When the window is shown, the clock changes or the machine wakes.
    void runDue();

private:
    void closeBrowserRequested();

    ObservableDefaults& defaults_;
    std::function<void()> runDue_;
    std::function<void(const std::string&)> onCloseBrowser_;
};

} // namespace corvanta
