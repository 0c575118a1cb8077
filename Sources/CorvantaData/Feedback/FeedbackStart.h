#pragma once

#include "CorvantaData/Feedback/FeedbackState.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvanta {

// Switches a record's feedback loop on. When signed commits are required, the user's signer first
// signs once in the worktree, so that a prompt it shows comes now, while the user is watching, and
// not in the middle of a later autofix push. The warm-up's outcome lands in `lastResult`; the loop
// starts whether it succeeded or not.
struct FeedbackStart {
    static constexpr const char* checkingText = "Checking commit signing; approve your signer if prompted";
    static constexpr const char* checkedText =
        "Commit signer checked; the branch and uncommitted changes are unchanged";
    static constexpr const char* warmUpFailedText =
        "Signing warm-up failed; autofix will still try signing when pushing. ";

    FeedbackState records;
    GitClient git;
    std::shared_ptr<const UserDefaults> defaults;
    // The record's pull request: a stand-in summary for a local worktree, else the pull-request store's
    // summary at most 60 seconds old. Throws GitHub's failures.
    std::function<std::optional<PullRequestSummary>(const PullRequestAutomation&)> summary;

    // Does nothing for a record whose loop runs or whose local collection is pending. Throws only the
    // store's write failures: a failed warm-up is reported in the record.
    void startFeedbackLoop(const PullRequestAutomation& record) const;

    // The outcome text of the warm-up for the record as stored: empty when it was skipped.
    std::string warmUp(const PullRequestAutomation& record) const;
    // The branch a default base ref names: "refs/remotes/origin/", "refs/heads/" or "origin/" dropped.
    static std::string defaultBranchName(const std::string& baseRef);
};

} // namespace corvanta
