/*
 * Decides which pull requests the tab lists and keeps that list current. `reload` is the main
 * path: it paints the stored listing first, brings the branch's facts up to date, then fetches a
 * fresh listing, stores it and picks a selection from it. The coroutines take a shared pointer to
 * the model before they wait, so the model outlives the wait. Because the scope or the listed
 * branch can change meanwhile, `reload` applies a fetched listing only if `cacheKey` still gives
 * the value it gave before the fetch.
 */
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace corvanta {

// The branch chosen in the stack wins over the current branch, which wins over `branch_`. The
// result is empty only when all three are unset.
std::optional<std::string> PullRequestsModel::listedBranch() const {
    if (stacking_.selected)
        return stacking_.selected;
    if (currentBranch_)
        return currentBranch_;
    return branch_;
}

GitHubClient::ListScope PullRequestsModel::listingScope() const {
    switch (scope_) {
    case PullRequestScope::worktree:
        // Without a listed branch the scope carries an empty name. `listing` returns before it
        // would send that name to GitHub, so there it serves only as a key into the store.
        return GitHubClient::ListScope::branch(listedBranch().value_or(""));
    case PullRequestScope::mine:
        return GitHubClient::ListScope::mine();
    case PullRequestScope::open:
        return GitHubClient::ListScope::open();
    }
    return GitHubClient::ListScope::open();
}

// Tries the criteria in order of strength, not the items in order: an item at `worktreePath_` wins
// even if an earlier item is on `branch_`. The result is a copy, so callers can keep it across a
// wait while `items_` changes.
std::optional<WorktreeItem> PullRequestsModel::branchItem() const {
    auto first = [&](const std::optional<std::string>& wanted, auto matches) -> const WorktreeItem* {
        if (!wanted)
            return nullptr;
        auto found = std::find_if(items_.begin(), items_.end(),
                                  [&](const WorktreeItem& item) { return matches(item, *wanted); });
        return found == items_.end() ? nullptr : &*found;
    };
    auto atPath = [](const WorktreeItem& item, const std::string& path) {
        return item.worktree.path == path;
    };
    auto onBranch = [](const WorktreeItem& item, const std::string& name) {
        return item.worktree.branch == name;
    };
    for (const auto* found :
         {first(worktreePath_, atPath), first(branch_, onBranch), first(currentBranch_, onBranch)}) {
        if (found)
            return *found;
    }
    return std::nullopt;
}

// Identifies what the tab shows. The listed branch is part of the key in every scope, so switching
// branches also discards a running fetch of `mine` or `open`.
std::string PullRequestsModel::cacheKey() const {
    return std::string(caseName(scope_)) + "#" + listedBranch().value_or("");
}

// A list as long as the limit is taken to be cut off: with a limit of 50, 50 summaries give true
// and 49 give false. The check for an empty list keeps a limit of 0 from matching.
bool PullRequestsModel::hasMore() const {
    return !summaries_.empty() && static_cast<std::int64_t>(summaries_.size()) == fetchedLimit_;
}

QCoro::Task<> PullRequestsModel::reload(bool keepingSelection, bool refreshingFacts) {
    auto self = shared_from_this();
    auto& model = *self;
    std::optional<std::int64_t> kept;
    // Noted before anything is repainted, so the same number can be looked up in the fetched list
    // further down.
    if (keepingSelection && model.selected_)
        kept = model.selected_->number;
    model.setIsLoading(true);
    model.setPage(0);
    // Cleared before the stored listing is painted; otherwise the old selection would keep a lone
    // stored pull request from being selected below.
    if (!keepingSelection)
        model.setSelected(std::nullopt);
    model.paintCachedListing();
    if (!model.selected_ && model.summaries_.size() == 1)
        model.select(model.summaries_.front());
    model.loadDraft();

    if (auto item = model.branchItem()) {
        // Only one of the two runs: a full reread of the worktree's facts, or the cheaper prefill
        // of the draft from a single commit.
        if (refreshingFacts) {
            auto refreshing = model.refreshWorktreeFacts(item->worktree);
            co_await refreshing;
        } else {
            auto prefilling = model.prefillFromSingleCommit(item->worktree);
            co_await prefilling;
        }
        // Looked up again after the wait and by the listed branch, which may differ from the
        // branch of `item`. The worktree found earlier serves when the lookup gives nothing.
        auto worktree = model.worktree(model.listedBranch()).value_or(item->worktree);
        // Reloads overlap: an older one finishing late must not store its count over a newer one's.
        auto generation = ++model.commitCountGeneration_;
        auto counting = model.operations_.fetchCommitCount(std::move(worktree), model.listedRange());
        auto count = co_await counting;
        if (generation == model.commitCountGeneration_)
            model.setCommitsAboveBase(count);
    }

    // Key and scope are read directly before the fetch with no wait in between, so they describe
    // the listing that is asked for.
    auto key = model.cacheKey();
    auto scope = model.listingScope();
    auto operation = "Pull requests for " + model.repository_.name;
    std::optional<std::vector<PullRequestSummary>> fetched;
    std::optional<std::string> failed;
    // A failure leaves `fetched` empty, so the listing painted from the store stays on screen and
    // only the failure text changes.
    try {
        auto fetching = model.listing(listingLimit);
        fetched = co_await fetching;
    } catch (const std::exception& failure) {
        failed = failure.what();
        model.environment_.status().record(failure, operation, failureHold);
    } catch (...) {
        const std::runtime_error failure("The listing could not be read.");
        failed = failure.what();
        model.environment_.status().record(failure, operation, failureHold);
    }
    // An empty tab says why it is empty, at once; the messages follow the status's rules.
    if (model.cacheKey() == key)
        model.setListingFailure(failed);
    // A listing of another scope or listed branch than the one now shown is neither stored nor shown.
    if (fetched && model.cacheKey() == key) {
        // The list shown is the one the store returns, not `*fetched`. The captured scope files it
        // under the listing that was asked for.
        auto stored = model.pullRequests_.rememberListing(model.repository_.path, scope, *fetched);
        model.setSummaries(worthShowing(stored));
        model.setFetchedLimit(listingLimit);
        const PullRequestSummary* picked = nullptr;
        if (kept) {
            auto found =
                std::find_if(model.summaries_.begin(), model.summaries_.end(),
                             [&](const PullRequestSummary& summary) { return summary.number == *kept; });
            if (found != model.summaries_.end())
                picked = &*found;
        }
        // If pull request 12 was kept and the new list holds only 15, 15 is selected. If it holds
        // 15 and 16, nothing is picked and the selection is left as it is.
        if (!picked && model.summaries_.size() == 1)
            picked = &model.summaries_.front();
        // `picked` points into `summaries_`, so `select` gets a copy that stays valid if the list
        // is replaced.
        if (picked)
            model.select(PullRequestSummary(*picked));
        model.environment_.status().recordSuccess(operation);
        model.prefetchStack();
    }
    // Also reached after a failed or discarded listing, so the loading state ends in those cases
    // too.
    model.setIsLoading(false);
    model.setHasLoaded(true);
}

QCoro::Task<std::vector<PullRequestSummary>> PullRequestsModel::listing(int limit) {
    auto self = shared_from_this();
    if (self->scope_ == PullRequestScope::worktree) {
        auto listed = self->listedBranch();
        // The default branch's pull requests are not the tab's; without a listed branch there is no
        // head to ask for, and GitHub would list unrelated ones for the empty name.
        if (listed == self->defaultBranch_ || !listed)
            co_return std::vector<PullRequestSummary>{};
    }
    // Failures are not caught here; `reload` turns them into the tab's message and the status
    // entry.
    auto fetching = self->operations_.fetchList(self->listingScope(), limit);
    co_return co_await fetching;
}

// Keeps only open pull requests if there are some, else returns the whole list: OPEN and MERGED
// give just the open one, while MERGED and CLOSED give both, so a finished branch still shows its
// history.
std::vector<PullRequestSummary>
PullRequestsModel::worthShowing(const std::vector<PullRequestSummary>& summaries) {
    std::vector<PullRequestSummary> open;
    std::copy_if(summaries.begin(), summaries.end(), std::back_inserter(open),
                 [](const PullRequestSummary& summary) { return summary.state == "OPEN"; });
    return open.empty() ? summaries : open;
}

// Works without waiting. Having no stored listing clears the list, so entries of the previous
// branch do not linger, and leaves the loaded flag alone. A stored but empty listing does count as
// loaded.
void PullRequestsModel::paintCachedListing() {
    auto stored = pullRequests_.cachedListing(repository_.path, listingScope());
    if (!stored) {
        setSummaries({});
        return;
    }
    setSummaries(worthShowing(*stored));
    setHasLoaded(true);
}

// Rebuilds the selection and the rows from stored summaries without a fetch. Rows the store does
// not know stay as they are, and none is dropped: one that has since been merged remains until the
// next reload.
void PullRequestsModel::repaintFromCache() {
    if (selected_) {
        if (auto stored = pullRequests_.cachedSummary(repository_.path, selected_->number))
            setSelected(withCachedUnresolved(*stored));
    }
    auto repainted = summaries_;
    // The changes go into a copy that is set once, so the list changes in one step instead of row
    // by row.
    for (auto& summary : repainted) {
        if (auto stored = pullRequests_.cachedSummary(repository_.path, summary.number))
            summary = std::move(*stored);
    }
    setSummaries(std::move(repainted));
}

PullRequestSummary PullRequestsModel::withCachedUnresolved(const PullRequestSummary& summary) const {
    // Read in place: the document may be megabytes, and a select reads it on the main thread.
    auto record = store_.snapshot();
    auto overlaid = summary;
    overlaid.unresolvedComments = 0;
    // Entries are keyed by repository path and number, as in "/src/app#12". Three threads of which
    // one is resolved give a count of 2; without an entry the count is 0, whatever the summary
    // carried.
    if (auto found = record->threadsCache.find(repository_.path + "#" + std::to_string(summary.number));
        found != record->threadsCache.end()) {
        const auto& threads = found->second.threads;
        overlaid.unresolvedComments = std::count_if(
            threads.begin(), threads.end(), [](const ReviewThread& thread) { return !thread.isResolved; });
    }
    // Unlike the count above, the queue flag keeps the summary's own value when nothing is stored
    // for this repository.
    if (auto queued = record->queuedCache.find(repository_.path); queued != record->queuedCache.end()) {
        const auto& numbers = queued->second;
        overlaid.isQueued = std::find(numbers.begin(), numbers.end(), summary.number) != numbers.end();
    }
    return overlaid;
}

QCoro::Task<> PullRequestsModel::loadMergeQueue() {
    auto self = shared_from_this();
    auto asking = self->operations_.fetchHasMergeQueue();
    auto hasQueue = co_await asking;
    self->setHasMergeQueue(hasQueue);
    if (!hasQueue)
        co_return;
    // The store and the path are copied into the closure because it runs off the main thread. The
    // call's result is not used here; the selection is rebuilt afterwards from the store's
    // `queuedCache`.
    auto reading = offMainThread([store = self->pullRequests_, path = self->repository_.path] {
        store.queuedNumbers({path}, queuedNumbersInterval);
    });
    co_await reading;
    if (self->selected_)
        self->setSelected(self->withCachedUnresolved(*self->selected_));
}

QCoro::Task<> PullRequestsModel::loadDefaultBranchPolicy() {
    auto self = shared_from_this();
    auto asking = self->operations_.fetchAcceptsDefaultPushes();
    auto accepts = co_await asking;
    self->setAcceptsDefaultPushes(accepts);
}

// Takes the store and the repository by value, so both live in the coroutine's frame during the
// wait. A failed read gives an empty list, which callers cannot tell from a pull request without
// threads.
QCoro::Task<std::vector<ReviewThread>> PullRequestsModel::threads(std::int64_t number, PullRequestStore store,
                                                                  Repository repository) {
    auto reading = offMainThread([store, path = repository.path, number] {
        return store.conversation(path, number, std::nullopt, conversationInterval);
    });
    PullRequestConversation conversation;
    try {
        conversation = co_await reading;
    } catch (...) {
        co_return std::vector<ReviewThread>{};
    }
    if (conversation.graphQLFailure && PerformanceLog::isEnabled())
        PerformanceLog::recordMessage("Conversations fell back to REST (no resolve buttons): " +
                                          *conversation.graphQLFailure,
                                      false, true);
    co_return conversation.threads;
}

} // namespace corvanta
