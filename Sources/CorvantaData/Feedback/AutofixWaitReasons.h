#pragma once

#include "CorvantaData/Autofix/AutofixDriver.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Terminal/QuoltPane.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// Whether a target worktree and its agent are ready for an autofix step right now. Not ready is a
// waiting text for the user, never an error.
struct AutofixWaitReasons {
    GitClient git;
    // The terminal server's panes in its order; throws when the server cannot be asked.
    std::function<std::vector<QuoltPane>()> panes;

    // None when the worktree is on its branch at `head` (clean too, unless uncommitted work is
    // allowed) and its session's pane holds an idle or finished turn of its agent; else the first
    // reason in that order. Never throws.
    std::optional<std::string> automationWaitReason(const AutofixDriver::Target& target,
                                                    const std::string& head) const;
};

} // namespace corvanta
