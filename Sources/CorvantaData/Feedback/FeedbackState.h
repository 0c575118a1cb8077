#pragma once

#include "CorvantaData/Autofix/FeedbackCollector.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvanta {

// The feedback loop's record as the views see it: finding the record of a pull request or of a
// worktree without one, re-reading it, changing it, and cleaning up a collection that no task runs
// any more. Reads never write: a record that is only shown is never stored.
struct FeedbackState {
    static constexpr const char* interruptedText =
        "Feedback collection was interrupted. Choose Review to retry.";
    using Change = std::function<void(PullRequestAutomation&)>;

    MetadataStore store;
    std::shared_ptr<const FeedbackCollector> collector;
    // The reviewer of a worktree without repository defaults: its stored local review's, else the
    // one the settings choose.
    std::function<AgentKind(const std::string& worktreePath)> worktreeReviewer;

    // The stored record under the key, exactly as stored; else a new, unsaved record seeded from the
    // repository defaults. Never fails.
    PullRequestAutomation feedbackState(const std::string& repositoryPath,
                                        const std::optional<std::string>& worktreePath,
                                        const std::optional<PullRequestSummary>& summary) const;
    // The stored record under the given record's key, else the given record with the repository
    // defaults laid over. Never fails.
    PullRequestAutomation currentFeedback(const PullRequestAutomation& record) const;
    // Applies `change` to the freshest stored record (or the given one with the defaults when none is
    // stored) in one update of the store, and makes the repository defaults follow a changed reviewer
    // or review bot. `change` runs under the store's lock and must not call the store. Throws the
    // store's write failure.
    void updateFeedback(const PullRequestAutomation& record, const Change& change) const;
    // Marks a collection that is pending without a running task as interrupted and stops the loop.
    // Only the very collection that was checked is touched: one started since is left pending.
    // Throws the store's write failure.
    void recoverFeedback(const PullRequestAutomation& record) const;

    // The start value of a change inside an update: the stored record, else `record` with defaults.
    static PullRequestAutomation startValue(const AppMetadata& metadata, const PullRequestAutomation& record);
    // Stores `changed` under its key and lets the defaults follow a change of reviewer or bot.
    static void storeChanged(AppMetadata& metadata, const std::string& key,
                             const PullRequestAutomation& before, const PullRequestAutomation& changed);
};

} // namespace corvanta
