/*
 * Holds the store's handling of feedback loop records. One method runs inside every persisting
 * update, after the mutation and before the write, and lets each loop compare itself with its
 * earlier state. The other is itself an update that returns all loops to an idle start.
 */
#include "CorvantaData/State/MetadataStore.h"

namespace corvanta {

void MetadataStore::recordAutomationActivity(AppMetadata& record, const AppMetadata& before) {
    // Entries the mutation removed get no call; an added one has no previous record.
    for (auto& [key, automation] : record.pullRequestAutomation) {
        // The pointer passed on refers into the earlier record, which must outlive the call.
        auto previous = before.pullRequestAutomation.find(key);
        automation.recordActivity(previous == before.pullRequestAutomation.end() ? nullptr
                                                                                 : &previous->second);
    }
}

// Failures are swallowed by update, so a reset that cannot be written leaves the stored loops as
// they were.
void MetadataStore::resetFeedbackLoops() const noexcept {
    // Whatever the previous run left in flight is stale now: nothing of it is still running.
    update([](AppMetadata& metadata) {
        for (auto& [key, automation] : metadata.pullRequestAutomation) {
            automation.isAutomatic = false;
            automation.preparingExistingWork = std::nullopt;
            automation.loopResult = std::nullopt;
            automation.roundsStarted = 0;
            LocalAutofixRounds rounds;
            // Only the limit survives: 3 rounds allowed with 2 started becomes 3 allowed with 0
            // started, and a loop without local rounds gets a limit of 1.
            rounds.limit = automation.localRounds ? automation.localRounds->limit : 1;
            rounds.started = 0;
            rounds.isComplete = false;
            rounds.lastAttempt = std::nullopt;
            rounds.commit = std::nullopt;
            automation.localRounds = rounds;
            automation.repeatLocalReview = true;
            automation.collection = std::nullopt;
            automation.pending.clear();
            automation.lastResult.clear();
            automation.attempt = std::nullopt;
            automation.failedPush = std::nullopt;
            automation.pushedCommit = std::nullopt;
            automation.pushedFrom = std::nullopt;
            // The update calls recordActivity on this record afterwards, with the log already
            // emptied.
            automation.activityLog = std::vector<FeedbackActivity>{};
        }
    });
}

} // namespace corvanta
