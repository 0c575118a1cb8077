#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/Agents/FoundationModelClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Stacks/BranchOperations.h"
#include "CorvantaData/Stacks/PushDestination.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "PRFeature/Model/LaunchChoices.h"

#include <QCoroTask>
#endif
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The only ways the pull-request tab's model reaches GitHub, git, the session service and the
// language model, and the store reads that may fetch. The model's initializer binds every one to the
// services it was built with; tests replace any of them. Each starts on the main thread, runs its
// service call on a service worker and resumes on the main thread. Those marked "may fail" pass the
// service's error on unchanged; the others answer the service's fallback instead of failing.
struct PullRequestsOperations {
    using Summaries = std::vector<PullRequestSummary>;
    using Texts = std::vector<std::string>;
    using MergeResult = GitHubClient::MergeResult;
    using RebaseNeed = BranchOperations::RebaseNeed;
    using Description = FoundationModelClient::PullRequestDescription;

    // May fail.
    std::function<QCoro::Task<Summaries>(GitHubClient::ListScope scope, int limit)> fetchList;
    // May fail.
    std::function<QCoro::Task<std::optional<PullRequestSummary>>(std::int64_t number)> fetchSummary;
    std::function<QCoro::Task<bool>()> fetchHasMergeQueue;
    std::function<QCoro::Task<bool>()> fetchAcceptsDefaultPushes;
    std::function<QCoro::Task<std::vector<ReviewThread>>(std::int64_t number)> fetchThreads;
    std::function<QCoro::Task<bool>(std::string worktreePath, PullRequestSummary summary)>
        restoreLocalReviewIdentity;
    // The new pull request's address. May fail.
    std::function<QCoro::Task<std::string>(Worktree worktree, std::string title, std::string body,
                                           Texts labels, bool isDraft)>
        performCreate;
    std::function<QCoro::Task<Texts>()> fetchLabels = [] { return nothing<Texts>(); };
    // May fail.
    std::function<QCoro::Task<std::string>(std::int64_t runID)> fetchFailedRunLog = [](std::int64_t) {
        return nothing<std::string>();
    };
    // May fail.
    std::function<QCoro::Task<>(std::int64_t number, Texts add, Texts remove)> performLabelChange =
        [](std::int64_t, Texts, Texts) { return done(); };
    // May fail.
    std::function<QCoro::Task<>(Worktree worktree)> performLinkStack;
    // May fail.
    std::function<QCoro::Task<MergeResult>(Worktree worktree, std::int64_t number)> performMergeStack;
    // The only synchronous one.
    std::function<LaunchChoices(AgentKind agent)> launchChoices = [](AgentKind) { return LaunchChoices{}; };
    std::function<QCoro::Task<std::optional<std::string>>(std::string directory)> fetchTemplate;
    std::function<QCoro::Task<Texts>(Worktree worktree, std::optional<std::string> range)>
        fetchCommitMessages;
    std::function<QCoro::Task<std::int64_t>(Worktree worktree, std::optional<std::string> range)>
        fetchCommitCount = [](Worktree, std::optional<std::string>) { return nothing<std::int64_t>(); };
    std::function<QCoro::Task<std::optional<Description>>(Texts commits, std::string branch)>
        generateDescription;
    // Whether the language model can answer at all; without it several commits cannot be described.
    std::function<bool()> hasLanguageModel = [] { return true; };
    std::function<QCoro::Task<std::optional<std::string>>(Texts commits, std::string pullRequestTemplate)>
        fillTemplate;
    // A merge result only after a merge. May fail.
    std::function<QCoro::Task<std::optional<MergeResult>>(PullRequestSummary summary)> performMergeChange;
    // May fail.
    std::function<QCoro::Task<>(std::int64_t number, std::string title, std::string body)> performEdit;
    // May fail.
    std::function<QCoro::Task<>(PullRequestSummary summary)> performDraftChange;
    // May fail.
    std::function<QCoro::Task<>(ReviewBot bot, std::int64_t number)> performBotRequest;
    std::function<QCoro::Task<std::optional<std::string>>(std::string worktreePath)> fetchCurrentBranch;
    std::function<QCoro::Task<RebaseNeed>(Worktree worktree)> fetchRebaseNeed;
    // The fork's remote name.
    std::function<QCoro::Task<std::optional<std::string>>(Worktree worktree)> nameFork;
    // May fail.
    std::function<QCoro::Task<PushDestination>(Worktree worktree)> performPush;
    // The base it rebased onto. May fail.
    std::function<QCoro::Task<std::string>(Worktree worktree)> performRebase;
    std::function<QCoro::Task<bool>(Worktree worktree)> checkTipSigned;
    std::function<QCoro::Task<std::optional<std::string>>(Worktree worktree)> fetchTipCommit;

private:
    template <class T> static QCoro::Task<T> nothing() { co_return T{}; }
    static QCoro::Task<> done() { co_return; }
};

} // namespace corvanta
