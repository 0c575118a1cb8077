#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "PRFeature/Model/PullRequestsModel.h"
#include "TerminalUI/Kit/BackgroundCall.h"

#include <algorithm>
#include <iterator>

namespace corvanta {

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
        return GitHubClient::ListScope::branch(listedBranch().value_or(""));
    case PullRequestScope::mine:
        return GitHubClient::ListScope::mine();
    case PullRequestScope::open:
        return GitHubClient::ListScope::open();
    }
    return GitHubClient::ListScope::open();
}

std::vector<PullRequestSummary>
PullRequestsModel::worthShowing(const std::vector<PullRequestSummary>& summaries) {
    std::vector<PullRequestSummary> open;
    std::copy_if(summaries.begin(), summaries.end(), std::back_inserter(open),
                 [](const PullRequestSummary& summary) { return summary.state == "OPEN"; });
    return open.empty() ? summaries : open;
}

void PullRequestsModel::paintCachedListing() {
    auto stored = pullRequests_.cachedListing(repository_.path, listingScope());
    if (!stored) {
        setSummaries({});
        return;
    }
    setSummaries(worthShowing(*stored));
    setHasLoaded(true);
}

void PullRequestsModel::repaintFromCache() {
    if (selected_) {
        if (auto stored = pullRequests_.cachedSummary(repository_.path, selected_->number))
            setSelected(withCachedUnresolved(*stored));
    }
    auto repainted = summaries_;
    for (auto& summary : repainted) {
        if (auto stored = pullRequests_.cachedSummary(repository_.path, summary.number))
            summary = std::move(*stored);
    }
    setSummaries(std::move(repainted));
}

PullRequestSummary PullRequestsModel::withCachedUnresolved(const PullRequestSummary& summary) const {
    auto record = store_.load();
    auto overlaid = summary;
    overlaid.unresolvedComments = 0;
    if (auto found = record.threadsCache.find(repository_.path + "#" + std::to_string(summary.number));
        found != record.threadsCache.end()) {
        const auto& threads = found->second.threads;
        overlaid.unresolvedComments = std::count_if(
            threads.begin(), threads.end(), [](const ReviewThread& thread) { return !thread.isResolved; });
    }
    if (auto queued = record.queuedCache.find(repository_.path); queued != record.queuedCache.end()) {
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
