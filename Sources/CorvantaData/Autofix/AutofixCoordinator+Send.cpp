/*
 * Starts one round: send proves that the candidate still holds, claim records the round in the
 * store, and deliver hands the prompt to the agent. The order matters, because the claim is what
 * keeps a second pass from sending the same feedback, so it must be stored before the prompt
 * leaves. A commit-only round takes the same path but claims a "commit:" event for the head
 * instead of the feedback events.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+Readiness.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Send.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <algorithm>

namespace corvanta {

namespace {

const std::string changedText = "Waiting: head, permissions or feedback changed";

// An unreadable summary counts as having no head, so it cannot match a known one.
std::optional<std::string> headOf(const std::optional<PullRequestSummary>& summary) {
    return summary ? summary->headCommit : std::nullopt;
}

bool isOnlyExistingWork(const std::set<AutofixAttempt::Kind>& sources) {
    return sources == std::set<AutofixAttempt::Kind>{AutofixAttempt::Kind::existingWork};
}

// Two records without a collection count as the same; otherwise both need one, with equal ids.
bool sameCollection(const PullRequestAutomation& a, const PullRequestAutomation& b) {
    if (a.collection.has_value() != b.collection.has_value())
        return false;
    return !a.collection || a.collection->id == b.collection->id;
}

// Nothing the round was computed from changed between the caller's reading and the stored record.
bool sameBasis(const PullRequestAutomation& settings, const PullRequestAutomation& current) {
    return settings.selectedSources() == current.selectedSources() &&
           settings.botRequests == current.botRequests && settings.reviewBot() == current.reviewBot() &&
           settings.isLocalStage() == current.isLocalStage() &&
           settings.isPreparingExistingWork() == current.isPreparingExistingWork() &&
           sameCollection(settings, current) && settings.reviewer == current.reviewer;
}

// Rethrowing is the way to reach the message inside an exception_ptr. The text is sanitized
// because it ends up in the stored record.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return utf8::sanitized(error.what());
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

void send(const AutofixCandidate& candidate, const PullRequestSummary& summary, const std::string& head,
          const AutofixDriver::Target& target, const AutofixContext& context, bool committing) {
    const auto& driver = context.driver;
    auto document = context.store.load();
    auto found = document.pullRequestAutomation.find(context.key);
    if (found == document.pullRequestAutomation.end())
        return;
    // This copy is the basis that claim later compares with the stored record, so a setting
    // changed from here on refuses the round.
    const auto record = found->second;
    // The prompt is built before the checks. It stays valid because the candidate must come out
    // equal again below.
    auto prompt = driver.prepare(record, summary, candidate);
    auto snapshot = record;
    // A commit-only prompt covers feedback already handed over: count it again in the re-check.
    if (committing)
        snapshot.handledEvents.clear();

    auto changed = [&] {
        noteRecord(context, [](PullRequestAutomation& stored) { stored.pending = changedText; });
    };
    auto fresh = driver.summary(record, true);
    if (!fresh || fresh->state != "OPEN" || (!record.localWorktreePath && fresh->url != record.url) ||
        fresh->headBranch != summary.headBranch || fresh->headCommit != summary.headCommit) {
        changed();
        return;
    }
    // Recomputes the candidate by the route that fits the record's phase. Feedback that was added,
    // settled or already handed over makes it differ, and the round is then not sent.
    auto again = snapshot.isPreparingExistingWork()
                     ? existingCandidate(snapshot, *fresh, head, target, driver)
                     : corvanta::candidate(snapshot.stageSelection(), *fresh, head, true, driver);
    // The pane is required here because the attempt below dereferences paneID.
    if (!again || *again != candidate || !target.session.paneID) {
        changed();
        return;
    }
    // Recomputing the candidate can take a while, so the head is compared a last time.
    if (headOf(driver.summary(record, true)) != summary.headCommit) {
        changed();
        return;
    }
    if (!ready(target, head, context))
        return;
    // Skipped while existing work is being prepared, since that candidate need not come from a
    // finished local review.
    if (record.isLocalStage() && !record.isPreparingExistingWork()) {
        // The local review behind the candidate must still be the current, finished one.
        auto collection = driver.collect(record, target, false);
        if (!collection || collection->isPending || collection->failure || !record.collection ||
            record.collection->id != collection->id)
            return;
    }

    AutofixAttempt attempt;
    attempt.id = makeUuid();
    attempt.sources = candidate.sources;
    attempt.head = head;
    attempt.remoteHead = fresh->headCommit.value_or(head);
    attempt.localThreadIDs = candidate.localThreadIDs;
    attempt.branch = fresh->headBranch;
    attempt.worktreePath = target.worktree.path;
    attempt.sessionName = target.session.name;
    attempt.paneID = *target.session.paneID;
    attempt.threads = candidate.threads;
    // Marks the attempt as commit-only; claim and deliver choose their event and texts by this
    // field.
    if (committing)
        attempt.commitRequestedHead = head;
    // A refused claim ends quietly: the prompt is dropped and the stored record stays as it was.
    if (claim(attempt, candidate.events, record, context))
        deliver(attempt, prompt, context);
}

bool claim(const AutofixAttempt& attempt, const std::set<std::string>& events,
           const PullRequestAutomation& settings, const AutofixContext& context) {
    // For a commit-only round at head abc the claimed set is just "commit:abc". The feedback
    // events then serve as a limit: with events a and b, a record that has handled a passes, but
    // one that has handled a and d is refused because of d.
    auto claimed = attempt.commitRequestedHead
                       ? std::set<std::string>{"commit:" + *attempt.commitRequestedHead}
                       : events;
    bool onlyExistingWork = isOnlyExistingWork(attempt.sources);
    // All tests and the change run in one store update, so of two passes trying to claim the same
    // round only one succeeds.
    return changeRecord(context, [&](PullRequestAutomation& current, const AppMetadata& document) {
        if (current.attempt)
            return false;
        for (const auto& event : claimed)
            if (current.handledEvents.contains(event))
                return false;
        // A commit-only prompt may only cover feedback of this very candidate.
        if (attempt.commitRequestedHead)
            for (const auto& handled : current.handledEvents)
                if (!events.contains(handled))
                    return false;
        // With no round left, only a set made up of existingWork alone may still start, and only
        // while existing work is being prepared. Existing work together with checks needs a free
        // round.
        if (!current.canStartRound() && !(current.isPreparingExistingWork() && onlyExistingWork))
            return false;
        if (!current.isAutomatic || !sourcesSelected(current, attempt.sources) ||
            !sameBasis(settings, current))
            return false;
        // The round belongs to the current stage: each of its kinds is selected there.
        if (!onlyExistingWork) {
            auto selection = current.isPreparingExistingWork() ? current.selectedSources()
                                                               : current.stageSelection().selectedSources();
            for (auto kind : attempt.sources)
                if (!selection.contains(kind))
                    return false;
        }
        // One worktree never serves two rounds at once, whichever record they belong to.
        for (const auto& [key, other] : document.pullRequestAutomation)
            if (other.attempt && other.attempt->worktreePath == attempt.worktreePath)
                return false;
        // The count, the handled events and the attempt are stored together before delivery, so a
        // prompt cannot go out uncounted. If delivery then fails, the events stay handled and the
        // same feedback is not sent again.
        current.countRound(attempt);
        current.handledEvents.insert(claimed.begin(), claimed.end());
        current.attempt = attempt;
        current.lastResult.clear();
        current.pending = attempt.commitRequestedHead
                              ? "Asking the agent to commit existing fixes"
                              : "Fix-and-commit prompt queued; waiting for the agent\u2019s result";
        return true;
    });
}

void deliver(const AutofixAttempt& attempt, const std::string& prompt,
             const AutofixContext& context) noexcept {
    // Kept outside the try block so that the failure can be recorded after the handler has ended.
    std::exception_ptr failure;
    try {
        context.driver.deliver(attempt, prompt);
    } catch (...) {
        failure = std::current_exception();
    }
    // The attempt is left in place, since the prompt may have reached the agent despite the error.
    // The next pass therefore goes to finish and does not gather a new round.
    if (failure) {
        auto message = "Delivery unconfirmed; it will not be repeated. " + describe(failure);
        noteRecord(context, [&](PullRequestAutomation& stored) { stored.lastResult = message; });
        return;
    }
    noteRecord(context, [&](PullRequestAutomation& stored) {
        // The round may have ended or been replaced during delivery; the id keeps this note off a
        // different one.
        if (stored.attempt && stored.attempt->id == attempt.id)
            stored.pending = attempt.commitRequestedHead
                                 ? "Commit-only prompt sent; waiting for the agent to commit existing fixes"
                                 : "Fix-and-commit prompt sent; follow progress in the agent pane";
    });
}

} // namespace corvanta
