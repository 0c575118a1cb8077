/*
 * Ties the model to the stack of branches its worktree belongs to. `wireStack` binds the stack
 * operations to the session service and runs them off the main thread; `loadStack` uses one of
 * them to read the stack and chooses the branch to list. That choice, held in
 * `stacking_.selected`, is what `listedBranch` returns first, so `show` changes it and then
 * reloads. After a listing arrives, `prefetchStack` warms the store for the other branches.
 */
#include "CorvantaDomain/Repositories/StackSelection.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "PRFeature/Model/DetachedTask.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

namespace {

bool holds(const std::vector<std::string>& branches, const std::string& branch) {
    return std::find(branches.begin(), branches.end(), branch) != branches.end();
}

// Reads the listing, summary and conversation of each branch's first open pull request into the
// store. The model is held only while its fields are read, never across a read, so that closing the
// tab frees it at once and ends the prefetch at the next branch.
QCoro::Task<> prefetching(std::weak_ptr<PullRequestsModel> weakModel, std::vector<std::string> branches) {
    for (const auto& branch : branches) {
        auto model = weakModel.lock();
        if (!model)
            co_return;
        auto store = model->pullRequests();
        auto path = model->repository().path;
        auto scope = GitHubClient::ListScope::branch(branch);
        // Only the worktree scope reads a listing per branch. In the other two, each turn of the
        // loop asks for the same listing.
        if (model->scope() == PullRequestScope::mine)
            scope = GitHubClient::ListScope::mine();
        else if (model->scope() == PullRequestScope::open)
            scope = GitHubClient::ListScope::open();
        model.reset();

        std::vector<PullRequestSummary> listing;
        try {
            // The closure holds copies, as it runs on another thread and the model has already
            // been let go.
            auto reading = offMainThread([store, path, scope] {
                return store.listing(path, scope, PullRequestsModel::listingLimit,
                                     PullRequestsModel::selectedListingInterval);
            });
            listing = co_await reading;
        } catch (...) {
            // Without a listing there is no number to read further, so the prefetch moves on to
            // the next branch.
            continue;
        }
        auto open = std::find_if(listing.begin(), listing.end(),
                                 [](const PullRequestSummary& summary) { return summary.state == "OPEN"; });
        if (open == listing.end())
            continue;
        auto number = open->number;
        auto body = open->body;
        // The summary and the conversation are read in separate blocks, so a failure of the first
        // does not keep the second from being read.
        try {
            auto reading = offMainThread(
                [store, path, number] { store.summary(path, number, PullRequestsModel::summaryInterval); });
            co_await reading;
        } catch (...) {
        }
        try {
            auto reading = offMainThread([store, path, number, body] {
                store.conversation(path, number, body, PullRequestsModel::conversationInterval);
            });
            co_await reading;
        } catch (...) {
        }
    }
}

} // namespace

void PullRequestsModel::wireStack(const SessionService& sessionService) {
    // One copy of the service is shared by the three operations, so none of them depends on the
    // caller's reference.
    auto service = std::make_shared<const SessionService>(sessionService);
    modifyStacking([&](StackWork& work) {
        work.facts = [service](Worktree worktree) {
            // The inner closure takes its own share of the service, which keeps it alive on the
            // other thread even if the operation is rebound meanwhile.
            return offMainThread([service, worktree = std::move(worktree)] {
                return service->branchOperations().stacks().stackFacts(worktree);
            });
        };
    });
    modifyStacking([&](StackWork& work) {
        work.restack = [service](Worktree worktree, std::set<std::string> busyWorktrees) {
            return offMainThread([service, worktree = std::move(worktree), busy = std::move(busyWorktrees)] {
                return service->branchOperations().restack(worktree, busy);
            });
        };
    });
    modifyStacking([&](StackWork& work) {
        work.push = [service](Worktree worktree) {
            return offMainThread([service, worktree = std::move(worktree)] {
                return service->branchOperations().pushStack(worktree);
            });
        };
    });
}

// Reads the stack's facts and settles which branch is listed. Without a matching item nothing is
// read and the earlier state stays.
QCoro::Task<> PullRequestsModel::loadStack() {
    auto self = shared_from_this();
    auto item = self->branchItem();
    if (!item)
        co_return;
    std::int64_t generation = 0;
    // Each load takes a new number. If load 1 finishes after load 2 has started, it finds 2 stored
    // and returns without writing its older facts.
    self->modifyStacking([&](StackWork& work) { generation = ++work.stackGeneration; });
    // A copy: the operation may be rebound while it runs.
    auto facts = self->stacking_.facts;
    auto reading = facts(item->worktree);
    auto read = co_await reading;
    if (self->stacking_.stackGeneration != generation)
        co_return;

    // The stack and the unpushed branches have to be stored before the choice below, because
    // `firstOpenable` reads them from `stacking_` and not from `read`.
    self->modifyStacking([&](StackWork& work) { work.stack = read.stack; });
    self->modifyStacking([&](StackWork& work) { work.needsRestack = !read.outOfPlace.empty(); });
    self->modifyStacking([&](StackWork& work) { work.unpushedBranches = read.unpushed; });
    self->modifyStacking([&](StackWork& work) { work.unsignedBranches = read.unsigned_; });
    self->modifyStacking([&](StackWork& work) { work.needsPush = !read.unpushed.empty(); });

    auto& defaults = *self->environment_.defaults;
    const auto& key = item->worktree.path;
    std::optional<std::string> chosen;
    // The remembered branch comes first, then the lowest one that can get a pull request, then the
    // one checked out. A candidate outside the stack is passed over: with c remembered, a stack of
    // a and b, and b openable, b is chosen.
    for (const auto& candidate : {StackSelection::branch(defaults, key), self->firstOpenable(),
                                  std::optional<std::string>(read.stack.checkedOut)}) {
        if (candidate && holds(read.stack.branches, *candidate)) {
            chosen = candidate;
            break;
        }
    }
    // When no candidate fits, the selection becomes empty and `listedBranch` falls back to the
    // current branch.
    self->modifyStacking([&](StackWork& work) { work.selected = chosen; });
    StackSelection::remember(defaults, chosen, key);
}

void PullRequestsModel::show(const std::string& branch) {
    // Showing the branch already selected must do nothing; going on would empty the title and body
    // being edited.
    if (stacking_.selected == branch)
        return;
    modifyStacking([&](StackWork& work) { work.selected = branch; });
    // The choice is remembered per worktree path; without a path it lasts only as long as this
    // model's state.
    if (worktreePath_)
        StackSelection::remember(*environment_.defaults, branch, *worktreePath_);
    // The newly listed branch's stored draft is restored by the reload, not overwritten here.
    setLoadingDraft(true);
    setPrTitle("");
    setPrBody("");
    setPrTemplate(originalTemplate_);
    setLoadingDraft(false);
    // The selection belongs to the previous branch, so it is not kept, and the facts of the stack
    // need no reread for a mere switch. If the user switches again during the fetch, the key check
    // in `reload` drops the outdated listing.
    startDetached([self = shared_from_this()] { return self->reload(false, false); });
}

// With a stack of a, b and c and b listed, a and c are read. The listed branch is left out because
// the reload has just fetched it; with no listed branch, all are read.
void PullRequestsModel::prefetchStack() {
    auto listed = listedBranch();
    std::vector<std::string> others;
    for (const auto& branch : stacking_.stack.branches)
        if (!listed || branch != *listed)
            others.push_back(branch);
    if (others.empty())
        return;
    std::weak_ptr<PullRequestsModel> weakModel = shared_from_this();
    startDetached([weakModel, others] { return prefetching(weakModel, others); });
}

} // namespace corvanta
