/*
 * Asks the agent of a running attempt to commit its fixes, provided the attempt still belongs to
 * the record and the pull request has not moved. Cheap checks on a loaded copy come first, then
 * the agent's readiness and the pull request's summary. The same conditions are tested again
 * inside the store change, and delivery follows only when that change was made.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+CommitRequest.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Send.h"

namespace corvanta {

namespace {

bool holdsAttempt(const PullRequestAutomation& record, const AutofixAttempt& attempt) {
    return record.attempt && record.attempt->id == attempt.id;
}

} // namespace

void requestCommit(const AutofixAttempt& attempt, const std::string& head,
                   const AutofixDriver::Target& target, const AutofixContext& context) {
    const auto& driver = context.driver;
    auto event = "commit:" + head;
    auto document = context.store.load();
    auto found = document.pullRequestAutomation.find(context.key);
    if (found == document.pullRequestAutomation.end())
        return;
    const auto record = found->second;
    // The caller's attempt may be outdated; a record that has moved on to another attempt, or was
    // switched off, is left untouched.
    if (!holdsAttempt(record, attempt) || !record.isAutomatic || !sourcesSelected(record, attempt.sources))
        return;
    // Its fixes are already being pushed.
    if (attempt.pushClaimed || record.attempt->pushClaimed)
        return;
    // A request noted for any head stops here, as does an event for this head; only the pending
    // text changes.
    if (attempt.commitRequestedHead || record.attempt->commitRequestedHead ||
        record.handledEvents.contains(event)) {
        noteRecord(context, [](PullRequestAutomation& stored) {
            stored.pending = "Waiting for a clean worktree before accepting the fix";
        });
        return;
    }
    if (!ready(target, head, context))
        return;
    auto summary = driver.summary(record, true);
    if (!summary)
        return;
    // The URL is compared only for records without a local worktree; state, branch and remote head
    // must match in both cases.
    if ((!record.localWorktreePath && summary->url != record.url) || summary->state != "OPEN" ||
        summary->headBranch != attempt.branch || summary->headCommit != attempt.remoteHead)
        return;
    // Asked again because the agent may have become busy while the summary was fetched.
    if (!ready(target, head, context))
        return;
    AutofixAttempt updated;
    // The record may have changed since it was loaded, so the conditions are repeated on the
    // stored one. Marking the attempt and the event in one change, before delivery, keeps a later
    // pass from sending the request twice.
    bool requested = changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        if (!holdsAttempt(stored, attempt) || stored.attempt->commitRequestedHead ||
            stored.attempt->pushClaimed || !stored.isAutomatic || !sourcesSelected(stored, attempt.sources) ||
            stored.handledEvents.contains(event))
            return false;
        stored.attempt->commitRequestedHead = head;
        stored.handledEvents.insert(event);
        stored.pending = "Asking the agent to commit existing fixes";
        updated = *stored.attempt;
        return true;
    });
    if (requested)
        deliver(updated, "", context);
}

} // namespace corvanta
