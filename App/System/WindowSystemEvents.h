#pragma once

#include "System/SettingsEvents.h"
#include "System/SleepInhibitor.h"

#include <QObject>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

class CompletionSound;
class ObservableDefaults;
class SystemWatchers;
struct RepositoryGroup;

// The main window's side of the machine's events, made when the window is first shown: idle sleep is
// held off while there is live work, sounds keep silent through a sleep, the worktrees that ran an
// agent before a sleep are handed to the resume after the wake, and the due scheduled prompts run
// when the window shows, the clock changes and the machine wakes.
class WindowSystemEvents : public QObject {
    Q_OBJECT
public:
    // What the events need of the window.
    struct Window {
        // A shell tab exists or an agent session runs.
        std::function<bool()> hasLiveWork;
        std::function<std::set<std::string>()> runningWorktreePaths;
        // Where the running worktrees are noted from a sleep until the following wake.
        std::set<std::string>* sessionsBeforeSleep = nullptr;
        // Refreshes and resumes, one after the other, the noted worktrees whose session died; none
        // does nothing.
        std::function<void(std::set<std::string>)> resumeKilled;
        // Closes the browser page of a worktree path.
        std::function<void(const std::string&)> closeBrowser;
    };

    WindowSystemEvents(const SystemWatchers& system, ObservableDefaults& defaults, CompletionSound& sounds,
                       std::function<void()> runDue, Window window, QObject* parent = nullptr);

    // Looks at live work again and follows a change of it with the inhibitor.
    void liveWorkChanged();

    const SleepInhibitor& sleepInhibitor() const { return inhibitor_; }

private:
    void willSleep();
    void didWake();

    CompletionSound& sounds_;
    Window window_;
    SleepInhibitor inhibitor_;
    SettingsEvents settings_;
    bool hadLiveWork_ = false;
};

} // namespace corvanta
