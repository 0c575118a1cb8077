/*
 * Looks up, seeds and changes the automation records in the state document, each stored under a
 * key made from its URL text. Reads take a snapshot and return copies. A change looks its start
 * value up again inside the store update, so it builds on what is stored at that moment and not on
 * the caller's older copy. Repository defaults flow both ways: they fill in records that are not
 * stored yet, and they are rewritten when a change alters the reviewer or the review bot.
 */
#include "CorvantaData/Feedback/FeedbackState.h"

namespace corvanta {

namespace {

std::optional<RepositoryFeedbackDefaults> defaultsOf(const AppMetadata& metadata,
                                                     const std::string& repositoryPath) {
    const auto found = metadata.repositoryFeedbackDefaults.find(repositoryPath);
    if (found == metadata.repositoryFeedbackDefaults.end())
        return std::nullopt;
    return found->second;
}

} // namespace

PullRequestAutomation FeedbackState::feedbackState(const std::string& repositoryPath,
                                                   const std::optional<std::string>& worktreePath,
                                                   const std::optional<PullRequestSummary>& summary) const {
    // A worktree at /work/app without a pull request gets the text "local:/work/app"; with no
    // worktree path the repository path takes its place. Once a summary is given its URL is used,
    // so the pull request has a record separate from the local one.
    const std::string keyText = summary ? summary->url : "local:" + worktreePath.value_or(repositoryPath);
    const auto metadata = store.snapshot();
    if (const auto stored = metadata->pullRequestAutomation.find(PullRequestAutomation::key(keyText));
        stored != metadata->pullRequestAutomation.end())
        return stored->second;

    PullRequestAutomation record(repositoryPath, summary ? summary->number : 0, keyText);
    record.feedbackWorktreePath = worktreePath;
    // Set only without a pull request, because other code takes a filled localWorktreePath as the
    // sign of a local record. The feedbackWorktreePath above is set in both cases.
    if (!summary)
        record.localWorktreePath = worktreePath;
    const auto defaults = defaultsOf(*metadata, repositoryPath);
    // A stored default reviewer wins, and worktreeReviewer is asked only when there is none. If
    // neither applies, the reviewer stays as constructed.
    if (defaults && defaults->reviewer)
        record.reviewer = defaults->reviewer;
    else if (worktreePath && worktreeReviewer)
        record.reviewer = worktreeReviewer(*worktreePath);
    if (defaults)
        record.preferredReviewBot = defaults->reviewBot;
    return record;
}

PullRequestAutomation FeedbackState::currentFeedback(const PullRequestAutomation& record) const {
    return startValue(*store.snapshot(), record);
}

PullRequestAutomation FeedbackState::startValue(const AppMetadata& metadata,
                                                const PullRequestAutomation& record) {
    if (const auto stored = metadata.pullRequestAutomation.find(PullRequestAutomation::key(record.url));
        stored != metadata.pullRequestAutomation.end())
        return stored->second;
    return record.applying(defaultsOf(metadata, record.repositoryPath));
}

void FeedbackState::storeChanged(AppMetadata& metadata, const std::string& key,
                                 const PullRequestAutomation& before, const PullRequestAutomation& changed) {
    metadata.pullRequestAutomation[key] = changed;
    // The defaults are touched only when this change altered one of the two values. Otherwise a
    // mere status update on an older record would put its reviewer back over a default chosen
    // since through another record of the same repository.
    if (changed.reviewer != before.reviewer || changed.reviewBot() != before.reviewBot())
        metadata.repositoryFeedbackDefaults[changed.repositoryPath] =
            RepositoryFeedbackDefaults{changed.reviewer, changed.reviewBot()};
}

void FeedbackState::updateFeedback(const PullRequestAutomation& record, const Change& change) const {
    store.updatePersisting([&](AppMetadata& metadata) {
        // The unchanged value is kept beside the edited one because storeChanged compares the two.
        const auto before = startValue(metadata, record);
        auto changed = before;
        change(changed);
        storeChanged(metadata, PullRequestAutomation::key(record.url), before, changed);
    });
}

void FeedbackState::recoverFeedback(const PullRequestAutomation& record) const {
    if (!record.collection || !record.collection->isPending)
        return;
    const auto key = PullRequestAutomation::key(record.url);
    // A running task stores its own outcome, so its collection is left alone.
    if (collector && collector->isRunning(key))
        return;
    const auto checkedID = record.collection->id;
    store.updatePersisting([&](AppMetadata& metadata) {
        // Compare and set: a collection started since the check above has another id and a task of
        // its own; marking it interrupted would stop a healthy loop.
        const auto stored = metadata.pullRequestAutomation.find(key);
        if (stored == metadata.pullRequestAutomation.end() || !stored->second.collection ||
            stored->second.collection->id != checkedID || !stored->second.collection->isPending)
            return;
        auto& changed = stored->second;
        changed.collection->isPending = false;
        changed.collection->failure = interruptedText;
        changed.lastResult = *changed.collection->failure;
        changed.pending.clear();
        // Must be decided before isAutomatic is cleared below. An interrupted manual review leaves
        // loopResult as it was, since no loop was running.
        if (changed.isAutomatic)
            changed.loopResult = FeedbackLoopResult::failed;
        changed.isAutomatic = false;
    });
}

} // namespace corvanta
