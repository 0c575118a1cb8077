/*
 * Answers two questions for the gathering step: is the feedback for this head complete, and what
 * should the agent work on. feedbackReady waits for the selected sources in turn and, through
 * botReady, may record and send a review request. candidate then collects the open feedback into
 * one piece of work, while existingCandidate does the same for a branch with unsettled work and
 * falls back to the uncommitted or unpushed changes themselves. Callers have to treat an empty
 * result as "nothing to send now", since it covers both waiting and having no feedback.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+Readiness.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Automation/ReviewBot+Completion.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <set>

namespace corvanta {

namespace {

constexpr std::string_view completedStatus = "COMPLETED";

bool checksComplete(const PullRequestSummary& summary) {
    // Missing check data counts as incomplete, so the loop waits instead of taking silence for
    // success.
    return summary.autofixChecks && summary.autofixChecks->isComplete();
}

// Counts names, not runs. With build completed, lint running and build, lint and test required,
// lint comes from the results and test from the required list, which gives "Waiting for 2 required
// CI jobs".
std::string waitingForChecksText(const PullRequestSummary& summary) {
    std::set<std::string> outstanding;
    if (summary.autofixChecks) {
        std::set<std::string> finished;
        for (const auto& result : summary.autofixChecks->results) {
            // A completed run without a conclusion is still outstanding.
            if (result.status == completedStatus && !result.conclusion.empty())
                finished.insert(result.name);
            else
                outstanding.insert(result.name);
        }
        for (const auto& name : summary.autofixChecks->required)
            if (!finished.contains(name))
                outstanding.insert(name);
    }
    auto count = outstanding.size();
    // Happens when no check data has arrived, so there is no number to show.
    if (count == 0)
        return "Waiting for required CI results";
    return "Waiting for " + std::to_string(count) + (count == 1 ? " required CI job" : " required CI jobs");
}

// The head is part of the text so that the agent can report it as its result when nothing needs
// changing; without a reported commit the round could not complete.
std::string existingWorkText(const std::string& head) {
    return "Finish the existing work on this branch before starting fresh reviews.\n"
           "Inspect uncommitted changes and local commits, run relevant checks and commit the completed "
           "branch work.\n"
           "Preserve unrelated edits. If they prevent completion, explain what needs attention; do not "
           "discard them.\n"
           "Current local head: " +
           head +
           ".\n"
           "If the existing commits need no further changes, report the current local head as your "
           "completed result.\n"
           "Do not push or request reviews. Corvanta will continue the selected stages.";
}

} // namespace

std::string waitingForReviewText(ReviewBot bot) {
    return "Waiting for " + std::string(displayName(bot)) + "\u2019s review";
}

bool feedbackReady(const PullRequestAutomation& state, const PullRequestSummary& summary,
                   const std::optional<AutofixDriver::Target>& target, const AutofixContext& context,
                   bool fresh) {
    const auto& driver = context.driver;
    // Sources are checked one after another and the first one that is not ready ends the call, so
    // a bot review is not requested while the local review is still pending.
    if (state.autofixLocalReviews) {
        if (!target)
            return false;
        auto collection = driver.collect(state, *target, false);
        if (!collection || collection->isPending)
            return false;
        // The loop is stopped in the store before the throw, so the failure remains visible in the
        // record however the caller handles the exception.
        if (collection->failure) {
            noteRecord(context, [](PullRequestAutomation& stored) {
                stored.isAutomatic = false;
                stored.loopResult = FeedbackLoopResult::failed;
            });
            throw SessionServiceError(utf8::sanitized(*collection->failure));
        }
    }
    if (state.autofixBots()) {
        // A bot already requested for this head takes precedence over the preferred one, so a
        // changed preference does not start a second review of the same commit.
        auto bot = state.requestedBot(summary.headCommit).value_or(state.reviewBot());
        if (!botReady(bot, state, summary, context, fresh)) {
            noteRecord(context,
                       [&](PullRequestAutomation& stored) { stored.pending = waitingForReviewText(bot); });
            return false;
        }
    }
    if (!state.autofixCI || checksComplete(summary))
        return true;
    noteRecord(context,
               [&](PullRequestAutomation& stored) { stored.pending = waitingForChecksText(summary); });
    return false;
}

std::optional<AutofixCandidate> candidate(const PullRequestAutomation& state,
                                          const PullRequestSummary& summary, const std::string& head,
                                          bool fresh, const AutofixDriver& driver) {
    // Each early empty return below also drops what was collected so far, so a round is not sent
    // with only part of its selected feedback.
    std::vector<AutofixCandidate> found;
    auto add = [&](std::optional<AutofixCandidate> one) {
        if (one)
            found.push_back(std::move(*one));
    };
    bool atHead = summary.headCommit == head;
    if (state.autofixCI) {
        // CI failures are only worth a round on the head they were reported for, once all are in.
        if (!atHead || !checksComplete(summary))
            return std::nullopt;
        add(AutofixCandidate::checks(summary, state));
    }
    // Local findings need no match with GitHub's head here, unlike CI, bot and reviewer feedback.
    if (state.autofixLocalReviews) {
        if (auto review = driver.localReview(state))
            add(AutofixCandidate::localReview(*review, head, state));
    }
    if (state.autofixBots()) {
        auto comments = driver.reviewComments(state, fresh);
        if (!atHead)
            return std::nullopt;
        // existingCandidate turns isAutomatic off on its copy to pass over this wait and take the
        // bot feedback that is already there.
        if (state.isAutomatic) {
            auto bot = state.requestedBot(head).value_or(state.reviewBot());
            auto request = state.botRequest(bot);
            if (isWaiting(bot, summary, request, comments) || !completion(bot, summary, comments, false))
                return std::nullopt;
        }
        add(AutofixCandidate::reviewSummaries(comments, head, state));
    } else if (state.autofixReviews) {
        if (!atHead)
            return std::nullopt;
    } else {
        return AutofixCandidate::combine(found);
    }
    // Read once for bots and reviewers alike; the only path that gets here without either has
    // returned above.
    auto threads = driver.threads(state, fresh);
    // Bot threads need no writers: only private reviewers' comments are checked against them.
    std::set<std::string> writers;
    if (state.autofixReviews)
        writers = driver.writers(state, threads, fresh);
    add(AutofixCandidate::reviews(threads, head, writers, state));
    return AutofixCandidate::combine(found);
}

std::optional<AutofixCandidate> existingCandidate(const PullRequestAutomation& state,
                                                  const PullRequestSummary& summary, const std::string& head,
                                                  const AutofixDriver::Target& target,
                                                  const AutofixDriver& driver) {
    auto work = state;
    work.feedbackWorktreePath = target.worktree.path;
    work.isAutomatic = false;
    // Open local findings go out on their own, ahead of anything from GitHub. The flag is switched
    // off afterwards so that candidate does not look at them again.
    if (state.autofixLocalReviews) {
        if (auto review = driver.localReview(work))
            if (auto found = AutofixCandidate::localReview(*review, head, work))
                return found;
    }
    work.autofixLocalReviews = false;
    bool atHead = summary.headCommit == head;
    if (atHead) {
        // Without this return, an empty answer from candidate would fall through and send
        // uncommitted changes while CI is still running.
        if (state.autofixCI && !checksComplete(summary))
            return std::nullopt;
        if (auto found = candidate(work, summary, head, true, driver))
            return found;
    }
    bool dirty = driver.isDirty(target);
    // With no uncommitted changes, work is left only if the record has no local worktree path and
    // GitHub shows another head.
    if (!dirty && (state.localWorktreePath || atHead))
        return std::nullopt;
    auto revision = driver.revision(target);
    auto event = "existing-work:" + revision;
    // The revision makes the event unique to this state of the worktree. Once "existing-work:r1"
    // has been handled, nothing is offered until the revision differs from r1.
    if (revision.empty() || state.handledEvents.contains(event))
        return std::nullopt;
    AutofixCandidate existing;
    existing.counts = {{AutofixAttempt::Kind::existingWork, 1}};
    existing.sources = {AutofixAttempt::Kind::existingWork};
    existing.events = {event};
    existing.text = existingWorkText(head);
    return existing;
}

bool botReady(ReviewBot bot, const PullRequestAutomation& state, const PullRequestSummary& summary,
              const AutofixContext& context, bool fresh) {
    if (!summary.headCommit)
        return false;
    const auto& head = *summary.headCommit;
    const auto& driver = context.driver;
    auto events = driver.reviewComments(state, fresh);
    auto request = state.botRequest(bot);
    auto done = completion(bot, summary, events, false);
    // A request recorded for this head settles the matter without writing: the bot is ready once
    // it has completed and is no longer waiting.
    if (request && request->head == head)
        return done && !isWaiting(bot, summary, request, events);

    bool ready = done && !isWaiting(bot, summary, std::nullopt, events);
    // Never record a request for a head GitHub no longer shows.
    auto second = driver.summary(state, true);
    if (!second || second->headCommit != head)
        return false;
    bool recorded = changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        if (!stored.isAutomatic || !stored.autofixBots() || stored.reviewBot() != state.reviewBot())
            return false;
        auto standing = stored.requestedBot(head);
        // A different bot already requested at this head keeps its place, so two bots are not
        // asked about one commit.
        if (standing && *standing != bot)
            return false;
        auto existing = stored.botRequest(bot);
        if (existing && existing->head == head)
            return false;
        if (!stored.botRequests)
            stored.botRequests.emplace();
        (*stored.botRequests)[bot] =
            BotReviewRequest::made(head, ready ? std::nullopt : std::optional<Date>(Date::now()),
                                   done ? std::optional<std::string>(done->id) : std::nullopt);
        stored.pending = ready ? std::string() : waitingForReviewText(bot);
        return true;
    });
    // Copilot still listed as a requested reviewer needs no second request.
    if (recorded && !ready && !isWaiting(bot, summary, std::nullopt, events))
        driver.requestBot(state, bot);
    return ready;
}

} // namespace corvanta
