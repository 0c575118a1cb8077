/*
 * Connects autofix passes to the service: it builds an AutofixDriver whose callbacks answer a
 * pass's questions and carry out its actions through the service, git and GitHub. A refresh starts
 * the pass on the feedback collector and returns without waiting for it. The callbacks hold
 * copies, so a driver can run on another thread after its builder has returned.
 */
#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

namespace {

// GitHub's answers about the pull request change after a bot request or a resolved thread: the next
// read asks again. A failed write leaves the old fetch times, which only delays that read.
void forgetFetchTimes(const SessionService& service, const PullRequestAutomation& record) {
    PullRequestStore(service.github, service.store).invalidate(record.repositoryPath, record.number);
}

} // namespace

// Gives out the stored review only while it still fits the worktree: the expected reviewer must
// have written it and the worktree's revision must be unchanged. A review stored for revision A is
// withheld as soon as localReviewRevision answers B. The revision comes last, so it is worked out
// only when the reviewer already matches.
std::optional<LocalReview> SessionService::currentLocalReview(const PullRequestAutomation& record) const {
    const auto path = record.localWorktreePath ? record.localWorktreePath : record.feedbackWorktreePath;
    if (!path)
        return std::nullopt;
    const auto snapshot = store.snapshot();
    // The lookup and the end check share one snapshot, because an iterator may only be compared
    // with the end of its own map.
    const auto found = snapshot->localReviews.find(*path);
    if (found == snapshot->localReviews.end())
        return std::nullopt;
    // A reviewer set on the record wins over the one the settings give for this path.
    const auto expected = record.reviewer ? *record.reviewer : localReviewer(*path, *defaults);
    if (found->second.reviewer != expected)
        return std::nullopt;
    if (localReviewRevision(*path) != found->second.revision)
        return std::nullopt;
    return found->second;
}

AutofixDriver SessionService::automationDriver(const std::vector<RepositoryGroup>& groups) const {
    using Target = AutofixDriver::Target;
    using Record = PullRequestAutomation;
    AutofixDriver driver;
    driver.summary = [service = *this](const Record& record, bool fresh) {
        return service.automationSummary(record, fresh);
    };
    driver.threads = [service = *this](const Record& record, bool fresh) {
        return service.automationThreads(record, fresh);
    };
    driver.writers = [service = *this](const Record& record, const std::vector<ReviewThread>& threads,
                                       bool fresh) {
        return service.automationWriters(record, threads, fresh);
    };
    driver.localReview = [service = *this](const Record& record) {
        return service.currentLocalReview(record);
    };
    // The groups are the list as it stood when the driver was built; a worktree added later is
    // found only by a driver built from a newer list.
    driver.target = [groups](const Record& record, const PullRequestSummary& summary) {
        return automationTarget(record, summary, groups);
    };
    driver.head = [git = git](const Target& target) { return git.commitHash("HEAD", target.worktree.path); };
    // Trees are compared, not commits, so a commit whose message alone was rewritten still counts
    // as the same code.
    driver.sameTree = [git = git](const Target& target, const std::string& a, const std::string& b) {
        return git.sameTree(a, b, target.worktree.path);
    };
    driver.revision = [service = *this](const Target& target) {
        return service.localReviewRevision(target.worktree.path);
    };
    driver.isDirty = [git = git](const Target& target) { return git.isDirty(target.worktree.path); };
    driver.collect = [service = *this](const Record& record, const Target& target, bool wait) {
        return service.collectLocalFeedback(record, target.worktree, wait);
    };
    driver.reviewComments = [service = *this](const Record& record, bool fresh) {
        return service.automationReviewComments(record, fresh);
    };
    driver.requestBot = [service = *this](const Record& record, ReviewBot bot) {
        service.github.requestBotReview(bot, record.repositoryPath, record.number);
        // This follows the request: a request that throws leaves the fetch times alone, and no
        // read can store the earlier answer again between the two steps.
        forgetFetchTimes(service, record);
    };
    driver.waitReason = [service = *this](const Target& target, const std::string& head) {
        return service.automationWaitReason(target, head);
    };
    driver.prepare = [github = github](const Record& record, const PullRequestSummary& summary,
                                       const AutofixCandidate& candidate) {
        return github.autofixPrompt(candidate, summary, record.repositoryPath);
    };
    driver.deliver = [service = *this](const AutofixAttempt& attempt, const std::string& text) {
        service.deliverAutofix(attempt, text);
    };
    driver.result = [service = *this](const AutofixAttempt& attempt) {
        return service.readAutofixResult(attempt);
    };
    driver.push = [service = *this](const Target& target, const PullRequestSummary& summary,
                                    const std::string& commit) {
        return service.pushAutofix(target, summary, commit);
    };
    driver.resolve = [service = *this](const Record& record, const std::string& threadID) {
        // The id travels as a GraphQL variable through "-f", which gh never reads as a file name.
        service.github.gh(
            {"api", "graphql", "-f", std::string("query=") + resolveThreadMutation, "-f", "id=" + threadID},
            record.repositoryPath, false);
        forgetFetchTimes(service, record);
    };
    return driver;
}

// Uses the same "autofix" key as the overload that takes a ready driver, so a pass started by
// either one turns away a start from the other.
bool SessionService::refreshPullRequestAutomation(const std::vector<RepositoryGroup>& groups) const {
    try {
        // The driver is built inside the pass, so a pass turned away costs nothing.
        feedbackCollector->start("autofix", [service = *this, groups] {
            service.autofixCoordinator->refresh(service.store, service.automationDriver(groups));
        });
    } catch (const std::exception&) {
        // No thread for the pass: the next refresh tries again.
    }
    // The pass may still be running here, so this answer can miss changes that it has yet to
    // store; a later refresh picks them up.
    return autofixCoordinator->hasChanges(store);
}

// The driver callback builds from an empty group list, so that driver's `target` has no groups to
// search; the collection callback is handed its worktree directly.
FeedbackActions SessionService::feedbackActions() const {
    return FeedbackActions{
        feedbackRecords(),
        git,
        github,
        [service = *this](const PullRequestAutomation& record, bool fresh) {
            return service.automationSummary(record, fresh);
        },
        [service = *this] { return service.automationDriver({}); },
        [service = *this](const PullRequestAutomation& record, const Worktree& worktree) {
            // `true` asks to wait, so the caller is answered after the running collection has
            // ended.
            return service.collectLocalFeedback(record, worktree, true);
        },
    };
}

} // namespace corvanta
