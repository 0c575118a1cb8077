#pragma once

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaData/Automation/AutofixResult.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Terminal/QuoltClient.h"
#include "CorvantaDomain/Kit/UserDefaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvanta {

// The exchange of one autofix round with its agent: the prompt file written into the shared
// workspace's prompts folder, the one line typed into the agent's pane that points at it, and the
// result file the agent writes beside it. All three are named by the attempt's id.
struct AutofixFiles {
    WorkspacePaths paths;
    QuoltClient quolt;
    // The edited prompt texts, read at each delivery.
    std::shared_ptr<const UserDefaults> defaults;
    // The session service's own checks and writer: a worktree outside the shared workspace is refused,
    // and prompts are replaced whole without following a link planted in the folder.
    std::function<void(const std::string& path)> requireSandboxWorkspace;
    std::function<std::string(const std::string& text, const std::string& name)> writePrompt;

    // "<shared>/corvanta/prompts/autofix-<id>" and what follows it.
    std::string filePath(const AutofixAttempt& attempt, const std::string& suffix) const;

    // The whole prompt file of a delivery: the commit-only form when the attempt asks only for a
    // commit, the findings form otherwise. `taskPath` is only named by the commit-only form.
    static std::string prompt(const AutofixAttempt& attempt, const std::string& text,
                              const std::string& resultPath, const std::string& taskPath,
                              const UserDefaults& defaults);
    // The line typed into the agent's pane; never holds a line break.
    static std::string paneLine(const std::string& promptPath, bool commitOnly);

    // Writes the prompt (and for a commit-only delivery with a text, first the task it completes) and
    // types the pane line. Throws CommandError for a worktree outside the shared workspace (nothing
    // written), the file system's error (nothing sent), and SessionServiceError when the pane is no
    // longer a ready agent of the attempt's session (the prompt stays written).
    void deliverAutofix(const AutofixAttempt& attempt, const std::string& text) const;
    // None while the agent has not written its result; throws as the bounded reader does.
    std::optional<AutofixResult> readAutofixResult(const AutofixAttempt& attempt) const;
};

} // namespace corvanta
