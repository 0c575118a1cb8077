/*
 * Connects the model's operations to the services that carry them out. boundOperations fills a
 * table of closures over copies of the model's services and settings; typically a closure hands
 * its work to offMainThread and returns the task, while launchChoices and hasLanguageModel answer
 * on the caller's thread. The static helpers choose the listing interval, find a template and
 * carry out the merge button's action. Changes to merging, draft state and bot reviews go through
 * runThen, so the store drops its copy of the pull request even when the change fails.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <type_traits>

namespace corvanta {

namespace {

// Wraps a value that is already known in a task. A closure that can answer early needs this,
// because its returns must all have the same type as the task from offMainThread.
template <class T> QCoro::Task<T> ready(T value) {
    co_return value;
}

// Runs `work`, then `after`, also when `work` throws; the error of `work` is passed on.
template <class Work, class After> auto runThen(Work& work, After& after) {
    try {
        // A void result cannot be held in a variable, so that case has its own branch. Otherwise
        // the result is kept while `after` runs and returned afterwards.
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            after();
        } else {
            auto result = work();
            after();
            return result;
        }
    } catch (...) {
        after();
        throw;
    }
}

} // namespace

double PullRequestsModel::listingInterval(const UserDefaults& defaults,
                                          const std::optional<std::string>& worktreePath) {
    // The tab of the worktree selected in the settings gets selectedListingInterval, and a tab of
    // another worktree gets otherListingInterval.
    return defaults.string(SessionService::selectedWorktreeKey) == worktreePath ? selectedListingInterval
                                                                                : otherListingInterval;
}

std::optional<std::string> PullRequestsModel::findTemplate(const std::string& directory,
                                                           const GitClient& git) {
    // The working tree first: a template being edited wins over the committed one.
    if (auto text = GitHubClient::pullRequestTemplate(directory))
        return text;
    // The paths are tried in the order templatePaths gives them, and the first one tracked in git
    // ends the search. None means that neither the working tree nor git has a template.
    for (const auto& path : GitHubClient::templatePaths()) {
        if (auto text = git.trackedFile(directory, path))
            return text;
    }
    return std::nullopt;
}

// Carries out what the merge button offers for this pull request. A result comes back from a
// direct merge alone; the other actions return none, so none does not mean failure. Failures leave
// as exceptions, after the store has forgotten the pull request.
std::optional<GitHubClient::MergeResult>
PullRequestsModel::changeMerge(const PullRequestSummary& summary, const std::string& repositoryPath,
                               const GitHubClient& github, const PullRequestStore& pullRequests) {
    auto number = summary.number;
    auto change = [&]() -> std::optional<GitHubClient::MergeResult> {
        // The same order as in MergeButton::title: draft, queued, automerge, then merging.
        // Changing it in one place would make a click do something other than the button says. A
        // queued pull request with automerge on, for example, is taken out of the queue and keeps
        // its automerge flag in this call.
        if (summary.isDraft) {
            github.markReady(repositoryPath, number);
            return std::nullopt;
        }
        if (summary.isQueued) {
            github.dequeue(repositoryPath, number);
            return std::nullopt;
        }
        if (summary.hasAutomerge) {
            github.disableAutomerge(repositoryPath, number);
            return std::nullopt;
        }
        // Looked up after the undo actions have returned, since they do not need it. Both the
        // merge and the automerge request are told whether there is a queue.
        auto queue = pullRequests.hasMergeQueue(repositoryPath, mergeQueueInterval);
        if (isReadyToMerge(summary))
            return github.merge(repositoryPath, number, queue);
        github.enableAutomerge(repositoryPath, number, queue);
        return std::nullopt;
    };
    // A half-done change is read again: the store forgets the pull request whatever happened.
    auto forget = [&] { pullRequests.invalidate(repositoryPath, number); };
    return runThen(change, forget);
}

// Copies the members into locals so that the closures capture values and not `this`; a task still
// running on a worker then does not depend on the model being alive. Capturing `this` in a new
// operation would break that. The values are those of the moment of binding: a default branch
// learnt later does not reach closures bound before.
PullRequestsOperations PullRequestsModel::boundOperations(const SessionService& sessionService) const {
    Operations bound;
    auto path = repository_.path;
    auto repository = repository_;
    auto worktreePath = worktreePath_;
    auto defaultBranch = defaultBranch_;
    auto github = github_;
    auto store = pullRequests_;
    auto defaults = environment_.defaults;
    // One copy of the service shared by the closures, so they neither refer to the caller's object
    // nor copy the service for each call.
    auto service = std::make_shared<const SessionService>(sessionService);

    bound.fetchList = [store, path, worktreePath, defaults](GitHubClient::ListScope scope, int limit) {
        // Worked out at each fetch and before the work leaves the calling thread, so a change of
        // the selected worktree counts from the next listing on. The worker gets the finished
        // number and does not touch the settings.
        auto interval = listingInterval(*defaults, worktreePath);
        return offMainThread([store, path, scope = std::move(scope), limit, interval] {
            return store.listing(path, scope, limit, interval);
        });
    };
    bound.fetchSummary = [store, path](std::int64_t number) {
        return offMainThread([store, path, number] { return store.summary(path, number, summaryInterval); });
    };
    bound.fetchHasMergeQueue = [store, path] {
        return offMainThread([store, path] { return store.hasMergeQueue(path, mergeQueueInterval); });
    };
    bound.fetchAcceptsDefaultPushes = [store, path, defaultBranch] {
        // Without a known default branch there is nothing to ask about, so the answer is false and
        // the store is not called.
        if (!defaultBranch)
            return ready(false);
        return offMainThread(
            [store, path, branch = *defaultBranch] { return store.acceptsDefaultPushes(path, branch); });
    };
    bound.fetchThreads = [store, repository](std::int64_t number) {
        return threads(number, store, repository);
    };
    bound.restoreLocalReviewIdentity = [service, path](std::string worktree, PullRequestSummary summary) {
        // The arguments are moved into the worker's closure, which owns them until the call is
        // done. References to them would dangle, since this lambda returns as soon as the task is
        // made.
        return offMainThread([service, path, worktree = std::move(worktree), summary = std::move(summary)] {
            return service->restoreLocalReviewIdentity(worktree, path, summary);
        });
    };
    bound.performCreate = [service](Worktree worktree, std::string title, std::string body,
                                    std::vector<std::string> labels, bool isDraft) {
        return offMainThread([service, worktree = std::move(worktree), title = std::move(title),
                              body = std::move(body), labels = std::move(labels), isDraft] {
            return service->branchOperations().createPullRequest(worktree, title, body, labels, isDraft);
        });
    };
    bound.fetchLabels = [store, path] {
        return offMainThread([store, path] { return store.labels(path, labelsInterval); });
    };
    bound.fetchFailedRunLog = [github, path](std::int64_t runID) {
        return offMainThread([github, path, runID] { return github.failedRunLog(path, runID); });
    };
    bound.performLabelChange = [github, path](std::int64_t number, std::vector<std::string> add,
                                              std::vector<std::string> remove) {
        return offMainThread([github, path, number, add = std::move(add), remove = std::move(remove)] {
            github.editLabels(path, number, add, remove);
        });
    };
    bound.performLinkStack = [service](Worktree worktree) {
        return offMainThread(
            [service, worktree = std::move(worktree)] { service->branchOperations().linkStack(worktree); });
    };
    bound.performMergeStack = [service](Worktree worktree, std::int64_t number) {
        return offMainThread([service, worktree = std::move(worktree), number] {
            return service->branchOperations().mergeStack(worktree, number);
        });
    };
    // Puts together three sources: the models from the service's own launch choices, the default
    // effort from BranchOperations and the display names from the service. It returns a plain
    // value, not a task, so it runs on the caller's thread.
    bound.launchChoices = [service](AgentKind agent) {
        return LaunchChoices{service->launchChoices(agent).models, BranchOperations::defaultEffort(agent),
                             service->modelNames(agent)};
    };
    bound.fetchTemplate = [service](std::string directory) {
        // findTemplate reads files and asks git, so it runs on the worker. The shared service
        // captured here keeps the git client it refers to alive.
        return offMainThread(
            [service, directory = std::move(directory)] { return findTemplate(directory, service->git); });
    };
    bound.fetchCommitMessages = [service](Worktree worktree, std::optional<std::string> range) {
        return offMainThread([service, worktree = std::move(worktree), range = std::move(range)] {
            return service->branchOperations().commitMessages(worktree, range);
        });
    };
    bound.fetchCommitCount = [service](Worktree worktree, std::optional<std::string> range) {
        return offMainThread([service, worktree = std::move(worktree), range = std::move(range)] {
            return service->branchOperations().commitCount(worktree, range);
        });
    };
    bound.generateDescription = [service](std::vector<std::string> commits, std::string branch) {
        return offMainThread([service, commits = std::move(commits), branch = std::move(branch)] {
            return service->branchOperations().draftPullRequestDescription(commits, branch);
        });
    };
    bound.hasLanguageModel = [service] { return service->summariser.isAvailable(); };
    bound.fillTemplate = [service](std::vector<std::string> commits, std::string pullRequestTemplate) {
        return offMainThread([service, commits = std::move(commits), text = std::move(pullRequestTemplate)] {
            return service->summariser.filledTemplate(commits, text);
        });
    };
    bound.performMergeChange = [github, store, path](PullRequestSummary summary) {
        // changeMerge invalidates the store itself, so no runThen is needed here.
        return offMainThread([github, store, path, summary = std::move(summary)] {
            return changeMerge(summary, path, github, store);
        });
    };
    bound.performEdit = [github, path](std::int64_t number, std::string title, std::string body) {
        return offMainThread([github, path, number, title = std::move(title), body = std::move(body)] {
            github.editPullRequest(path, number, title, body);
        });
    };
    bound.performDraftChange = [github, store, path](PullRequestSummary summary) {
        // The number is all that is needed of the summary, so the rest is not carried to the
        // worker.
        return offMainThread([github, store, path, number = summary.number] {
            auto change = [&] { github.markDraft(path, number); };
            auto forget = [&] { store.invalidate(path, number); };
            // The summary in the store may be out of date even after an error, for instance when
            // the change reached GitHub but its answer was lost. Forgetting it either way makes
            // the next read fetch it anew.
            runThen(change, forget);
        });
    };
    bound.performBotRequest = [github, store, path](ReviewBot bot, std::int64_t number) {
        return offMainThread([github, store, path, bot, number] {
            auto request = [&] { github.requestBotReview(bot, path, number); };
            auto forget = [&] { store.invalidate(path, number); };
            // As with the draft change, a failed request also drops the stored pull request, and
            // its error still reaches the caller.
            runThen(request, forget);
        });
    };
    bound.fetchCurrentBranch = [service](std::string worktree) {
        return offMainThread(
            [service, worktree = std::move(worktree)] { return service->git.currentBranch(worktree); });
    };
    bound.fetchRebaseNeed = [service](Worktree worktree) {
        return offMainThread([service, worktree = std::move(worktree)] {
            return service->branchOperations().rebaseNeed(worktree);
        });
    };
    bound.nameFork = [service](Worktree worktree) {
        // The return type is spelled out because the lambda returns both nullopt and a remote's
        // name, from which no common type can be deduced. None means that the branch has no fork
        // remote.
        return offMainThread([service, worktree = std::move(worktree)]() -> std::optional<std::string> {
            auto fork = service->forkRemote(worktree.path, worktree.branch);
            if (!fork)
                return std::nullopt;
            return fork->remote;
        });
    };
    bound.performPush = [service](Worktree worktree) {
        return offMainThread(
            [service, worktree = std::move(worktree)] { return service->branchOperations().push(worktree); });
    };
    bound.performRebase = [service](Worktree worktree) {
        return offMainThread([service, worktree = std::move(worktree)] {
            return service->branchOperations().rebaseSigned(worktree);
        });
    };
    // When signed commits are not required this answers true without asking git, so true means
    // that signing does not stand in the way, not that the tip carries a signature.
    bound.checkTipSigned = [service, defaults](Worktree worktree) {
        // Read at every check: turning signing off takes effect on the next one.
        if (!AppSettings::requiresSignedCommits(*defaults))
            return ready(true);
        return offMainThread([service, worktree = std::move(worktree)] {
            return service->git.isCommitSigned(worktree.path, worktree.branch);
        });
    };
    bound.fetchTipCommit = [service](Worktree worktree) {
        return offMainThread([service, worktree = std::move(worktree)] {
            // Here the branch comes first and the path second, the other way round than in
            // isCommitSigned above.
            return service->git.commitHash(worktree.branch, worktree.path);
        });
    };
    return bound;
}

} // namespace corvanta
