/*
 * Ties the machine's sleep, wake and clock signals to the window's work. Live work drives the idle
 * lock, a sleep silences the sounds and notes the running worktrees, and the wake undoes the
 * silence, hands the noted paths to the resume and runs what is due. The window is reached through
 * its callbacks, of which `hasLiveWork` and `runningWorktreePaths` are called without a check and
 * must be set.
 */
#include "System/WindowSystemEvents.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaUI/Foundation/CompletionSound.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "System/SystemWatchers.h"

namespace corvanta {

namespace {

SleepInhibitor::Take idleLock(const PowerInhibitor& inhibitor) {
    // The inhibitor is captured by reference, so it must outlive the returned function. The shared
    // pointer to void still releases the lock through its original deleter.
    return [&inhibitor]() -> std::shared_ptr<void> {
        return inhibitor.take(QStringLiteral("idle"), QString::fromLatin1(SleepInhibitor::reason),
                              QStringLiteral("block"));
    };
}

} // namespace

// `window_` is declared before `settings_`, so `closeBrowser` can be read from the member; the
// parameter has already been moved from.
WindowSystemEvents::WindowSystemEvents(const SystemWatchers& system, ObservableDefaults& defaults,
                                       CompletionSound& sounds, std::function<void()> runDue, Window window,
                                       QObject* parent)
    : QObject(parent), sounds_(sounds), window_(std::move(window)),
      inhibitor_(defaults.store(), idleLock(system.inhibitor())),
      settings_(defaults, std::move(runDue), window_.closeBrowser) {
    connect(&system.sleep(), &SleepWatcher::willSleep, this, &WindowSystemEvents::willSleep);
    connect(&system.sleep(), &SleepWatcher::didWake, this, &WindowSystemEvents::didWake);
    connect(&system.clock(), &ClockChangeWatcher::clockChanged, &settings_, &SettingsEvents::runDue);
    // Switching the setting acts at once: off lets a held lock go, on takes one for work under way.
    defaults.onChange(AppSettings::inhibitsSleepKey, this, [this] { inhibitor_.update(hadLiveWork_); });
    // A window that opens with work under way holds the lock from the start.
    hadLiveWork_ = window_.hasLiveWork();
    // Called directly rather than through liveWorkChanged, which would skip the update when there
    // is no work at the start.
    inhibitor_.update(hadLiveWork_);
    settings_.runDue();
}

void WindowSystemEvents::liveWorkChanged() {
    bool live = window_.hasLiveWork();
    if (live == hadLiveWork_)
        return;
    hadLiveWork_ = live;
    inhibitor_.update(live);
}

void WindowSystemEvents::willSleep() {
    sounds_.beginSleeping();
    if (window_.sessionsBeforeSleep)
        *window_.sessionsBeforeSleep = window_.runningWorktreePaths();
}

void WindowSystemEvents::didWake() {
    sounds_.endSleeping();
    std::set<std::string> noted;
    // The exchange empties the note, so a further wake without a sleep in between hands over an
    // empty set.
    if (window_.sessionsBeforeSleep)
        noted = std::exchange(*window_.sessionsBeforeSleep, {});
    if (window_.resumeKilled)
        window_.resumeKilled(std::move(noted));
    settings_.runDue();
}

} // namespace corvanta
