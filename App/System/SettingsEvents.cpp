/*
 * Passes outside events on to two callbacks, either of which may be empty and is then skipped.
 */
#include "System/SettingsEvents.h"

#include "CorvantaUI/Kit/ObservableDefaults.h"

namespace corvanta {

SettingsEvents::SettingsEvents(ObservableDefaults& defaults, std::function<void()> runDue,
                               std::function<void(const std::string&)> onCloseBrowser, QObject* parent)
    : QObject(parent), defaults_(defaults), runDue_(std::move(runDue)),
      onCloseBrowser_(std::move(onCloseBrowser)) {
    defaults_.onChange(closeBrowserRequestKey, this, [this] { closeBrowserRequested(); });
}

void SettingsEvents::runDue() {
    if (runDue_)
        runDue_();
}

// Runs when the request key changes and reads the path only then, so the path has to be stored
// before the request is raised.
void SettingsEvents::closeBrowserRequested() {
    // A missing path closes nothing: no worktree has the empty path.
    auto path = defaults_.store().string(closeBrowserPathKey).value_or("");
    if (onCloseBrowser_)
        onCloseBrowser_(path);
}

} // namespace corvanta
