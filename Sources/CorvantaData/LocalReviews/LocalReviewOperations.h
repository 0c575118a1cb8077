#pragma once

#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/LocalReviews/LocalReviewSource.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanta {

// The session service's local-review operations: choosing the reviewer, the revision a review saw, one
// non-interactive reviewer run as the sandbox user in a throw-away folder of the shared workspace, the
// worktree's stored review, and the identity (repository, branch, pull request) a review records.
// A plain value built by the service from its fields; every operation blocks.
struct LocalReviewOperations {
    // The session name the reviewer runs under.
    static constexpr const char* sessionName = "corvanta-local-review";
    // Bytes kept of each output stream of the reviewer; more stops it.
    static constexpr std::int64_t outputLimit = 262144;

    GitClient git;
    MetadataStore store;
    WorkspacePaths paths;
    std::shared_ptr<const UserDefaults> defaults;
    std::shared_ptr<ProcessRunner> processes;
    SandvaultLauncher launcher;
    PullRequestStore pullRequests;
    // The folders searched for the reviewer tool, in order.
    std::vector<std::string> toolFolders;
    std::function<std::shared_ptr<const AgentRunner>(AgentKind)> runner;
    // Throws for a path outside the shared workspace.
    std::function<void(const std::string& path)> requireSandboxWorkspace;
    std::function<void(AgentKind)> clearQuarantine;
    // The run folder's name and the reviewer's session id: a fresh upper-case UUID each call.
    std::function<std::string()> makeID;
    // How long the reviewer may run before it is stopped. A review of a large diff at a high effort
    // takes a reviewer ten or fifteen minutes; one that has not answered in half an hour is stuck.
    std::chrono::milliseconds timeLimit = std::chrono::minutes(30);

    // --- Reviewer, revision and the stored review (LocalReviewOperations.cpp) -----------------------

    // "reviewAgent" when it names an agent; else the other agent than the worktree's recorded session;
    // else Claude Code when "agentKind" is "codex", Codex otherwise. Never fails.
    AgentKind localReviewer(const std::string& worktreePath, const UserDefaults& settings) const;
    // The fingerprint of HEAD's hash, a line feed and the uncommitted diff against HEAD. Throws
    // SessionServiceError "The worktree has no HEAD to review." or git's failure.
    std::string localReviewRevision(const std::string& worktreePath) const;
    std::optional<LocalReview> localReview(const std::string& worktreePath) const;
    // Stores the review under the path; a review of another run first drops every finished local
    // feedback collection of the worktree's automations. A failed write is ignored.
    void saveLocalReview(const LocalReview& review, const std::string& worktreePath) const;
    // Sets the resolution of the finding `threadID` in the stored review while that review is still of
    // the run `runID`, in one store update, and answers the review stored afterwards: another run's review
    // is left as it is. A failed write is ignored.
    std::optional<LocalReview> setResolved(const std::string& worktreePath,
                                           const std::optional<std::string>& runID,
                                           const std::string& threadID, bool resolved) const;
    // Whether both reviews belong to one run: both run ids absent, or both present and equal.
    static bool sameRun(const std::optional<LocalReview>& stored, const LocalReview& review);

    // --- One run (LocalReviewOperations+Run.cpp) --------------------------------------------------

    // Runs the reviewer over `files` and gives its review, unsaved. A reviewer that fails, answers badly
    // or writes too much gives a review with a `failure`; this throws only when the run cannot take
    // place (outside the workspace, input refused, no HEAD, no reviewer tool, a folder or file that
    // cannot be written, a process that cannot be started), with TimeLimitError when the reviewer ran
    // past `timeLimit`, and with CancellationError when `stop` was requested; the reviewer and what it
    // started are stopped then. No run folder remains afterwards.
    LocalReview runLocalReview(const std::vector<DiffFile>& files, const std::string& worktreePath,
                               AgentKind reviewer, const std::string& instructions,
                               const std::string& commitContext, const std::string& uncommittedSnapshot,
                               std::stop_token stop = {}) const;
    // The first candidate "<folder>/<claude|codex>" that is a regular file this account may execute.
    std::optional<std::string> reviewerExecutable(AgentKind reviewer) const;

    // --- Identity (LocalReviewOperations+Identity.cpp) ----------------------------------------------

    // Never fails: a git question that fails counts as no answer.
    LocalReviewSource localReviewSource(const std::string& worktreePath) const;
    // Stamps the worktree's identity into its stored review once, when it was saved without a branch,
    // the worktree is exactly as reviewed and the identity fits the pull request. True when it was
    // stamped. Never fails.
    bool restoreLocalReviewIdentity(const std::string& worktreePath, const std::string& repositoryPath,
                                    const PullRequestSummary& summary) const;

    // --- Local autofix (LocalReviewOperations+LocalAutofix.cpp) -------------------------------------

    // A stand-in summary ("Local review", number 0) of a local worktree's automation; none without a
    // worktree path, a branch or a HEAD.
    std::optional<PullRequestSummary> localAutofixSummary(const PullRequestAutomation& automation) const;
};

} // namespace corvanta
