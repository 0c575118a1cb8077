#include "CorvantaData/Feedback/LocalFeedback.h"

#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/UserInfoRedaction.h"
#include "CorvantaDomain/Kit/Utf8.h"

namespace corvanta {

namespace {

std::optional<LocalFeedbackCollection> storedCollection(const MetadataStore& store, const std::string& key) {
    const auto metadata = store.snapshot();
    const auto found = metadata->pullRequestAutomation.find(key);
    if (found == metadata->pullRequestAutomation.end())
        return std::nullopt;
    return found->second.collection;
}

// An error's text as a collection keeps it: git, the signer and the reviewer write what they like.
std::string failureText(const std::exception& error) {
    return redactingUserInfo(utf8::sanitized(error.what()));
}

} // namespace

AgentKind LocalFeedback::reviewer(const PullRequestAutomation& record, const Worktree& worktree) const {
    if (record.reviewer)
        return *record.reviewer;
    return reviews.localReviewer(worktree.path, *reviews.defaults);
}

std::string LocalFeedback::resultText(const LocalFeedbackCollection& collection) {
    if (collection.failure)
        return *collection.failure;
    if (collection.review && collection.review->remaining() > 0)
        return findingsReadyText;
    return noFindingsText;
}

std::optional<LocalFeedbackCollection>
LocalFeedback::collectLocalFeedback(const PullRequestAutomation& record, const Worktree& worktree,
                                    bool wait) const {
    if (!record.autofixLocalReviews)
        return std::nullopt;
    const auto key = PullRequestAutomation::key(record.url);
    const auto revision = reviews.localReviewRevision(worktree.path);
    const std::string configuration(rawValue(reviewer(record, worktree)));

    // Asked before the state is read: a task that ends in between has stored its outcome by then, so
    // a pending collection read afterwards without a task really lost it.
    const bool ranBefore = collector->isRunning(key);
    const auto existing = storedCollection(records.store, key);
    if (existing && existing->revision == revision && existing->configuration == configuration) {
        if (!existing->isPending)
            return existing;
        if (ranBefore || collector->isRunning(key)) {
            if (wait)
                collector->wait(key);
            return storedCollection(records.store, key);
        }
        records.recoverFeedback(records.currentFeedback(record));
        throw SessionServiceError(interruptedText);
    }
    if (collector->isRunning(key))
        return std::nullopt;

    LocalFeedbackCollection collection;
    collection.id = makeID();
    collection.revision = revision;
    collection.configuration = configuration;
    collection.isPending = true;
    records.store.updatePersisting([&](AppMetadata& metadata) {
        const auto stored = metadata.pullRequestAutomation.find(key);
        if (stored == metadata.pullRequestAutomation.end())
            return;
        stored->second.feedbackWorktreePath = worktree.path;
        stored->second.collection = collection;
        stored->second.pending = gatheringText;
    });

    collector->start(key, [self = *this, collection, record, worktree] {
        self.runFeedbackCollection(collection, record, worktree);
    });
    if (wait)
        collector->wait(key);
    return storedCollection(records.store, key);
}

void LocalFeedback::runFeedbackCollection(LocalFeedbackCollection collection,
                                          const PullRequestAutomation& state,
                                          const Worktree& worktree) const {
    const auto key = PullRequestAutomation::key(state.url);
    try {
        reviews.requireSandboxWorkspace(worktree.path);
        const auto branch = git.currentBranch(worktree.path);
        if (!branch || *branch != worktree.branch)
            throw SessionServiceError(branchChangedText);
        try {
            records.store.updatePersisting([&](AppMetadata& metadata) {
                // Only while the record still shows this collection: a status text written over a
                // replaced or cleared one would stay, as nothing of this run comes to clear it.
                if (const auto stored = metadata.pullRequestAutomation.find(key);
                    stored != metadata.pullRequestAutomation.end() && stored->second.collection &&
                    stored->second.collection->id == collection.id)
                    stored->second.pending = reviewingText;
            });
        } catch (const std::exception&) {
            // Only the status text is lost; the review goes on.
        }
        const auto review = reviewFeedback(state, worktree, collection.revision);
        collection.review = review;
        collection.failure = review ? review->failure : std::nullopt;
        try {
            if (reviews.localReviewRevision(worktree.path) != collection.revision)
                collection.failure = codeChangedText;
        } catch (const std::exception& error) {
            collection.failure = failureText(error);
        }
    } catch (const std::exception& error) {
        collection.failure = failureText(error);
    }
    collection.isPending = false;

    try {
        records.store.updatePersisting([&](AppMetadata& metadata) {
            const auto stored = metadata.pullRequestAutomation.find(key);
            // A newer collection (or the user clearing this one) wins over a late outcome.
            if (stored == metadata.pullRequestAutomation.end() || !stored->second.collection ||
                stored->second.collection->id != collection.id)
                return;
            auto& record = stored->second;
            record.collection = collection;
            record.repeatLocalReview = false;
            record.pending.clear();
            record.lastResult = resultText(collection);
            if (collection.review)
                metadata.localReviews[worktree.path] = *collection.review;
        });
    } catch (const std::exception&) {
        // The record keeps its pending collection; the next collection finds it interrupted.
    }
}

} // namespace corvanta
