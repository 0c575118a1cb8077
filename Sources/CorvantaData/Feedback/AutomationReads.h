#pragma once

#include "CorvantaData/Autofix/AutofixDriver.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

// What the autofix loop reads about a stored automation record: its pull request, review threads,
// human writers and review comments, and the worktree and agent session that would take a fix.
// Cached reads share the pull-request store's entries in the state document with the pull-request
// panel, so both see one copy of a conversation; fresh reads go straight to GitHub and store nothing.
struct AutomationReads {
    // How old a stored conversation may be before a cached read fetches it again (five times that on
    // battery).
    static constexpr double freshnessInterval = 60;
    static constexpr const char* waitingForThreadsText = "Waiting for GitHub review threads";

    GitClient git;
    GitHubClient github;
    MetadataStore store;
    // The battery reader and clock of the pull-request store; its defaults when unset.
    std::function<bool()> onBattery{};
    PullRequestStore::Clock now{};

    PullRequestStore pullRequests() const { return PullRequestStore(github, store, onBattery, now); }

    // A local worktree's record gets a synthetic summary (none when its branch or HEAD cannot be read).
    // Throws gh's errors (CommandError, OfflineError) or the store's.
    std::optional<PullRequestSummary> summary(const PullRequestAutomation& record, bool fresh) const;
    // Throws the comment read's error, and SessionServiceError "Waiting for GitHub review threads"
    // when a refetch's thread query failed (what was read is stored all the same).
    std::vector<ReviewThread> threads(const PullRequestAutomation& record, bool fresh) const;
    // The human authors of the threads who may push to the repository; empty unless the repository is
    // known to be private. Never throws.
    std::set<std::string> writers(const PullRequestAutomation& record,
                                  const std::vector<ReviewThread>& threads, bool fresh) const;
    // Throws the comment read's error; a failed thread query on a refetch is only stored.
    std::vector<ReviewComment> reviewComments(const PullRequestAutomation& record, bool fresh) const;
    // The first worktree of the record's repository on the pull request's head branch, when it runs a
    // live agent session and is not the default branch's. Never throws.
    static std::optional<AutofixDriver::Target> target(const PullRequestAutomation& record,
                                                       const PullRequestSummary& summary,
                                                       const std::vector<RepositoryGroup>& groups);

private:
    struct Conversation {
        std::vector<ReviewComment> comments;
        std::vector<ReviewThread> threads;
        std::optional<std::string> graphQLFailure;
    };
    // The stored conversation while it is younger than the freshness interval; none when it is due.
    std::optional<Conversation> stored(const PullRequestAutomation& record) const;
    // Reads the comments and threads anew and stores them.
    Conversation refetch(const PullRequestAutomation& record) const;
};

} // namespace corvanta
