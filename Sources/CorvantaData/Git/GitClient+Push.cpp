#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/Processes/CommandError.h"

#include <fmt/format.h>

namespace corvanta {

namespace {

// What git writes when "--force-if-includes" refuses a push.
constexpr std::string_view refusalMarker = "remote ref updated since checkout";

// In a refspec a leading "+" forces the update and a ":" names the destination, so neither may come
// from the caller's branch or commit.
void requireRefspecPart(const std::string& text, bool isBranch) {
    if (isBranch)
        gitinput::requireBranchName(text);
    else
        gitinput::requireRevision(text);
    if (text.front() == '+' || (!isBranch && text.find(':') != std::string::npos))
        throw GitInputError(fmt::format("\"{}\" cannot be pushed.", text));
}

} // namespace

void GitClient::push(const std::string& worktreePath, const std::string& branch, const std::string& remote,
                     const std::optional<std::string>& expectedTip,
                     const std::optional<std::string>& sourceCommit) const {
    requireRefspecPart(branch, true);
    gitremoteinput::requireRemote(remote);
    if (expectedTip)
        gitinput::requireRevision(*expectedTip);
    if (sourceCommit)
        requireRefspecPart(*sourceCommit, false);

    withRemoteOperation(worktreePath, [&] {
        std::vector<std::string> words{"push"};
        if (expectedTip) {
            words.push_back("--force-with-lease=" + branch + ":" + *expectedTip);
        } else if (rewritesRemoteHistory(worktreePath, branch, remote)) {
            // Lease on the remote-tracking ref, and refuse when that tip was fetched but never integrated.
            words.insert(words.end(), {"--force-with-lease", "--force-if-includes"});
        }
        if (!sourceCommit)
            words.emplace_back("--set-upstream");
        words.push_back(remote);
        words.push_back(sourceCommit ? *sourceCommit + ":refs/heads/" + branch : branch);
        try {
            checked(words, worktreePath);
        } catch (const CommandError& error) {
            if (error.result.standardError.find(refusalMarker) != std::string::npos)
                throw leaseRefusal(error, branch, remote);
            throw;
        }
    });
}

CommandError GitClient::leaseRefusal(const CommandError& error, const std::string& branch,
                                     const std::string& remote) {
    ProcessResult result;
    result.status = error.result.status;
    result.standardOutput = error.result.standardOutput;
    result.outputLimitExceeded = false;
    result.standardError = remote + "/" + branch +
                           " was rewritten or moved from another checkout and its tip was never integrated "
                           "here, so the leased push "
                           "refuses to overwrite it. Fetch and Rebase, then Push: the rebase integrates the "
                           "remote's commits, or sets a "
                           "conflicting version aside for Push to replace.";
    return CommandError(error.command, std::move(result));
}

bool GitClient::rewritesRemoteHistory(const std::string& worktreePath, const std::string& branch,
                                      const std::string& remote) const {
    auto tracking = "refs/remotes/" + remote + "/" + branch;
    if (!refExists(worktreePath, tracking))
        return false;
    return !isAncestor(tracking, "HEAD", worktreePath);
}

} // namespace corvanta
