/*
 * Selects a pull request and keeps its shown copies in step with the store. A selection is painted
 * at once from stored data and then replaced when a fetched summary arrives; `cacheEnriched`
 * stores each fetched summary and announces it only if it differs from the earlier one. Since the
 * selection can move on during a fetch, the number is compared again before a result is shown.
 * `refresh` drops the stored data first and then runs the loads one after another.
 */
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>
#include <map>

namespace corvanta {

namespace {

// Runs on from the event loop to its end and frees itself: the model keeps no handle of it.
QCoro::Task<> unheld(std::function<QCoro::Task<>()> body) {
    // `body` is a parameter and so lives in this coroutine's frame. A lambda coroutine reads its
    // captures through its closure, so the closure has to last until the task ends.
    try {
        // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
        auto task = body();
        co_await task;
    } catch (...) {
        // The model's operations answer their own failures; one that escapes only ends the task.
    }
}

} // namespace

void PullRequestsModel::select(const PullRequestSummary& summary) {
    // A stored summary is preferred to the one passed in, which serves only when the store has
    // none.
    auto base = pullRequests_.cachedSummary(repository_.path, summary.number).value_or(summary);
    setSelected(withCachedUnresolved(base));
    setSelectedLabels(base.labels);
    auto self = shared_from_this();
    unheld([self] { return self->loadAvailableLabels(); });
    unheld([self, number = summary.number]() -> QCoro::Task<> {
        // Read before the fetch, so `cacheEnriched` compares with what the store held when the
        // fetch began.
        auto before = self->pullRequests_.cachedSummary(self->repository_.path, number);
        std::optional<PullRequestSummary> fresh;
        try {
            auto fetching = self->operations_.fetchSummary(number);
            fresh = co_await fetching;
        } catch (...) {
            // The selection painted from the store stays when the fetch fails or finds nothing.
            co_return;
        }
        if (!fresh)
            co_return;
        self->cacheEnriched(*fresh, before);
        // Another pull request may have been selected while this one was fetched.
        if (self->selected_ && self->selected_->number == fresh->number) {
            self->setSelected(self->withCachedUnresolved(*fresh));
            self->setSelectedLabels(fresh->labels);
        }
    });
}

// Fetches one summary without changing which pull request is selected. Unlike the fetch in
// `select`, it also replaces the matching row of the list, and the caller can wait for it.
QCoro::Task<> PullRequestsModel::refreshSummary(std::int64_t number) {
    auto self = shared_from_this();
    auto before = self->pullRequests_.cachedSummary(self->repository_.path, number);
    std::optional<PullRequestSummary> fresh;
    try {
        auto fetching = self->operations_.fetchSummary(number);
        fresh = co_await fetching;
    } catch (...) {
        co_return;
    }
    if (!fresh)
        co_return;
    self->cacheEnriched(*fresh, before);
    if (self->selected_ && self->selected_->number == number) {
        self->setSelected(self->withCachedUnresolved(*fresh));
        self->setSelectedLabels(fresh->labels);
    }
    // Searched after the wait, since the list may have been replaced during the fetch. A number no
    // longer listed changes no row.
    auto listed = std::find_if(self->summaries_.begin(), self->summaries_.end(),
                               [&](const PullRequestSummary& summary) { return summary.number == number; });
    if (listed != self->summaries_.end()) {
        // The position is turned into an index because the iterator belongs to `summaries_`, not
        // to the copy that is edited.
        auto index = listed - self->summaries_.begin();
        auto replaced = self->summaries_;
        replaced[index] = *fresh;
        self->setSummaries(std::move(replaced));
    }
}

// For callers without an earlier copy. The stored summary is read as an argument, before the other
// overload writes the new one, so the comparison still sees the old data.
void PullRequestsModel::cacheEnriched(const PullRequestSummary& summary) {
    cacheEnriched(summary, pullRequests_.cachedSummary(repository_.path, summary.number));
}

void PullRequestsModel::cacheEnriched(const PullRequestSummary& summary,
                                      const std::optional<PullRequestSummary>& before) {
    // Stored before the announcement, so whoever reacts to it reads the new data.
    pullRequests_.rememberSummary(repository_.path, summary);
    // Equal data makes no repaint anywhere.
    if (before != summary)
        UtilityTabTarget::pullRequestCacheChanged(*environment_.defaults);
}

void PullRequestsModel::updateUnresolved(std::int64_t count, std::int64_t number) {
    // A count for a pull request that is no longer selected is dropped; this check also makes it
    // valid to dereference the selection below.
    if (!selected_ || selected_->number != number)
        return;
    modifySelected(
        [&](std::optional<PullRequestSummary>& selected) { selected->unresolvedComments = count; });
}

// Counts the pull requests from this one down, following each base branch to the listed one with
// that head. With a on main, b on a and c on b, c gives 3: b and a are found, main is not. Where
// two share a head, the first listed counts.
int PullRequestsModel::stackDepth(const PullRequestSummary& summary) const {
    std::map<std::string, const PullRequestSummary*> byHead;
    for (const auto& listed : summaries_)
        byHead.try_emplace(listed.headBranch, &listed);
    const PullRequestSummary* current = &summary;
    std::set<std::string> seen{summary.headBranch};
    int depth = 1;
    for (auto below = byHead.find(current->baseBranch); below != byHead.end();
         below = byHead.find(current->baseBranch)) {
        // Stops at a head already visited. If a is based on b and b on a, the walk ends with a
        // depth of 2 instead of running forever.
        if (!seen.insert(below->second->headBranch).second)
            break;
        ++depth;
        current = below->second;
    }
    return depth;
}

// Quotes and joins the names: a and b become "`a`, `b`", and an empty list gives an empty text.
std::string PullRequestsModel::named(const std::vector<std::string>& branches) {
    std::string text;
    for (const auto& branch : branches) {
        if (!text.empty())
            text += ", ";
        text += "`" + branch + "`";
    }
    return text;
}

QCoro::Task<> PullRequestsModel::refresh() {
    auto self = shared_from_this();
    // Being offline is only reported; the refresh goes on regardless.
    if (!self->environment_.online())
        self->environment_.log().report(
            "Refreshing needs the network, and there is no route to the network right now.",
            self->repository_.name, self->listedBranch());
    UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
    // Stored data is invalidated before the reload, so that the reload does not settle for what
    // the store held.
    self->pullRequests_.invalidateListings(self->repository_.path);
    self->pullRequests_.forgetRepositorySettings(self->repository_.path);
    if (self->selected_)
        self->pullRequests_.invalidate(self->repository_.path, self->selected_->number);
    self->raiseConversationRefreshes();
    // Keeps the selection and rereads the worktree's facts. The merge queue comes after it because
    // `loadMergeQueue` redraws the selection that the reload leaves.
    auto reloading = self->reload(true, true);
    co_await reloading;
    auto queue = self->loadMergeQueue();
    co_await queue;
    auto policy = self->loadDefaultBranchPolicy();
    co_await policy;
}

} // namespace corvanta
