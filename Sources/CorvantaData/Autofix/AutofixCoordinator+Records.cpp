/*
 * The shared write path of the autofix steps, plus the test whether a round's sources are still
 * switched on. Both writers look the record up again by key inside the store update, so they act
 * on its present state and not on a caller's copy. changeRecord reports whether the change was
 * made, while noteRecord reports nothing.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"

namespace corvanta {

bool changeRecord(
    const AutofixContext& context,
    const std::function<bool(PullRequestAutomation& stored, const AppMetadata& document)>& change) {
    bool changed = false;
    context.store.updatePersisting([&](AppMetadata& metadata) {
        // Reset inside the callback so the answer belongs to its latest run and stays false when
        // the record is gone.
        changed = false;
        auto found = metadata.pullRequestAutomation.find(context.key);
        if (found != metadata.pullRequestAutomation.end())
            changed = change(found->second, metadata);
    });
    return changed;
}

// The function is noexcept, so an exception leaving it would end the process; change must not
// throw.
void noteRecord(const AutofixContext& context,
                const std::function<void(PullRequestAutomation& stored)>& change) noexcept {
    context.store.update([&](AppMetadata& metadata) {
        auto found = metadata.pullRequestAutomation.find(context.key);
        if (found != metadata.pullRequestAutomation.end())
            change(found->second);
    });
}

bool sourcesSelected(const PullRequestAutomation& record, const std::set<AutofixAttempt::Kind>& sources) {
    using Kind = AutofixAttempt::Kind;
    bool bots = record.autofixBots();
    for (auto kind : sources) {
        bool on = false;
        switch (kind) {
        case Kind::checks:
            on = record.autofixCI;
            break;
        case Kind::reviews:
            on = record.autofixReviews;
            break;
        case Kind::localReview:
            on = record.autofixLocalReviews;
            break;
        case Kind::copilot:
        case Kind::codeRabbit:
        case Kind::githubReview:
            on = bots;
            break;
        // Existing work has no switch of its own: one source left on is enough to keep it allowed.
        case Kind::existingWork:
            on = record.autofixLocalReviews || record.autofixCI || record.autofixReviews || bots;
            break;
        case Kind::unavailable:
            on = false;
            break;
        }
        if (!on)
            return false;
    }
    return true;
}

} // namespace corvanta
