#include "CorvantaData/PullRequests/MetadataSnapshots.h"
#include "CorvantaDomain/Repositories/RefreshCadence.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/CollapsedRepositories.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvanta {

namespace {

// How long a failed listing of a repository is held before the user sees it.
constexpr double failureHoldSeconds = 90;
// What a branch listing asks GitHub for.
constexpr int listingLimit = 10;

std::string readingName(const std::string& repositoryName) {
    return "Pull requests for " + repositoryName;
}

std::optional<PullRequestSummary> present(const std::map<std::string, std::optional<PullRequestSummary>>& map,
                                          const std::string& key) {
    auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// Closed or merged within the display window; a closing date in the future counts as recent.
bool closedRecently(const PullRequestSummary& summary, Date now) {
    return summary.closedAt && now.secondsSince(*summary.closedAt) < DashboardModel::closedPullRequestWindow;
}

} // namespace

PullRequestStore DashboardModel::pullRequestStore() const {
    // Built for each use and never kept: every freshness decision lives in the state document.
    return PullRequestStore(github_, store_, isOnBattery_, environment_.now);
}

// --- What a row shows ----------------------------------------------------------------------------------

std::optional<PullRequestSummary> DashboardModel::displayed(const std::vector<PullRequestSummary>& summaries,
                                                            Date now) {
    for (const auto& summary : summaries)
        if (summary.state == "OPEN")
            return summary;
    const PullRequestSummary* shown = nullptr;
    for (const auto& summary : summaries) {
        if (!closedRecently(summary, now))
            continue;
        if (!shown || summary.number > shown->number)
            shown = &summary;
    }
    if (!shown)
        return std::nullopt;
    return *shown;
}

std::optional<PullRequestSummary> DashboardModel::pullRequest(const WorktreeItem& item) const {
    const auto& repositoryPath = item.worktree.repositoryPath;
    const auto key = PullRequestStore::branchKey(repositoryPath, item.worktree.branch);
    // One decoded record for every lookup of the row: asked per row at every draw of the sidebar.
    const auto record = MetadataSnapshots::current(store_);
    const PullRequestSummary* candidate = nullptr;
    if (auto it = branchPullRequests_.find(key); it != branchPullRequests_.end() && it->second)
        candidate = &*it->second;
    else if (auto cached = record->pullRequestCache.find(key); cached != record->pullRequestCache.end())
        candidate = &cached->second;
    if (!candidate)
        return std::nullopt;
    auto full =
        record->enrichedSummaryCache.find(PullRequestStore::summaryKey(repositoryPath, candidate->number));
    if (full != record->enrichedSummaryCache.end())
        candidate = &full->second.summary;
    // What `displayed` answers for a list of one, without copying the summary to ask.
    if (candidate->state != "OPEN" && !closedRecently(*candidate, now()))
        return std::nullopt;
    return stamped(*candidate, repositoryPath, *record);
}

PullRequestSummary DashboardModel::stamped(PullRequestSummary summary, const std::string& repositoryPath,
                                           const AppMetadata& record) const {
    summary.unresolvedComments = 0;
    if (auto it = record.threadsCache.find(AppMetadata::threadsKey(repositoryPath, summary.number));
        it != record.threadsCache.end())
        summary.unresolvedComments =
            std::count_if(it->second.threads.begin(), it->second.threads.end(),
                          [](const ReviewThread& thread) { return !thread.isResolved; });
    auto queue = queuedNumbers_.find(repositoryPath);
    summary.isQueued = queue != queuedNumbers_.end() && queue->second.contains(summary.number);
    return summary;
}

// --- Refresh intervals ---------------------------------------------------------------------------------

bool DashboardModel::isInFlight(const PullRequestSummary& summary, const std::string& repositoryPath) const {
    if (auto queue = queuedNumbers_.find(repositoryPath);
        queue != queuedNumbers_.end() && queue->second.contains(summary.number))
        return true;
    auto store = pullRequestStore();
    if (store.mergeRequestedRecently(repositoryPath, summary.headBranch))
        return true;
    if (summary.checks != "PENDING")
        return false;
    // Pending without a mark is a state of GitHub's, not checks we just set off.
    auto pending = store.pendingFor(repositoryPath, summary.number);
    return pending && *pending < RefreshCadence::mergeRequestPatience;
}

double DashboardModel::interval(const WorktreeItem& item, const std::set<std::string>& collapsed) const {
    const auto& worktree = item.worktree;
    auto shown =
        present(branchPullRequests_, PullRequestStore::branchKey(worktree.repositoryPath, worktree.branch));
    if (shown && shown->state == "OPEN" && isInFlight(*shown, worktree.repositoryPath))
        return inFlightPullRequestSeconds;
    if (collapsed.contains(worktree.repositoryPath))
        return collapsedPullRequestSeconds;
    if (selection_ && selection_->worktree.path == worktree.path)
        return selectedPullRequestSeconds;
    if (!selection_)
        return otherPullRequestSeconds;
    if (selection_->worktree.repositoryPath == worktree.repositoryPath)
        return selectedRepositoryPullRequestSeconds;
    return otherPullRequestSeconds;
}

// --- The refresher -------------------------------------------------------------------------------------

QCoro::Task<> DashboardModel::refreshStalePullRequests(const std::set<std::string>& forcing) {
    const auto forced = forcing;
    hydratePullRequestCache();
    auto queues = refreshMergeQueues();
    co_await queues;

    std::set<std::string> collapsed;
    auto text = environment_.defaults->string(collapsedRepositoriesKey).value_or("");
    for (const auto& line : CollapsedRepositories::lines(QString::fromStdString(text)))
        collapsed.insert(line.toStdString());

    auto& status = *environment_.serviceStatus;
    // The rows of this moment: launches and deletions may change the groups while GitHub answers.
    // Without a GitHub remote a repository has no pull requests: asking would only fail, and every
    // second failure would reach the user. Those groups are not even copied.
    std::vector<RepositoryGroup> groups;
    for (const auto& group : groups_)
        if (group.repository.fullName)
            groups.push_back(group);
    for (const auto& group : groups) {
        const auto& repositoryPath = group.repository.path;
        const bool heldBack = status.isUnavailable() && !forced.contains(repositoryPath);
        for (const auto& item : group.items) {
            // The main checkout only off its default branch: on it there is no pull request to follow.
            if (item.worktree.path == repositoryPath && !isOffDefaultBranch(item))
                continue;
            if (heldBack && !(selection_ && selection_->worktree.path == item.worktree.path))
                continue;
            const auto key = PullRequestStore::branchKey(item.worktree.repositoryPath, item.worktree.branch);
            const double seconds = interval(item, collapsed);
            auto asking =
                offMain([store = pullRequestStore(), repositoryPath, branch = item.worktree.branch, seconds] {
                    return store.listingIfDue(repositoryPath, GitHubClient::ListScope::branch(branch),
                                              listingLimit, seconds);
                });
            std::optional<std::vector<PullRequestSummary>> answer;
            try {
                answer = co_await asking;
            } catch (const std::exception& error) {
                // The row keeps what it showed; the failure is held and shown only if it persists.
                status.record(error, readingName(group.repository.name), failureHoldSeconds);
                continue;
            } catch (...) {
                continue;
            }
            if (!answer)
                continue;

            auto fresh = displayed(*answer, now());
            auto kept = fresh;
            if (fresh && fresh->state == "OPEN") {
                // A failed full summary leaves the listing's.
                auto enriching = offMain([store = pullRequestStore(), repositoryPath, number = fresh->number,
                                          seconds]() -> std::optional<PullRequestSummary> {
                    try {
                        return store.summary(repositoryPath, number, seconds);
                    } catch (...) {
                        return std::nullopt;
                    }
                });
                auto full = co_await enriching;
                if (full)
                    kept = std::move(full);
                kept->stackStanding = fresh->stackStanding;
            }
            auto previous = present(branchPullRequests_, key);
            auto writing = persist(kept, previous, item.worktree);
            co_await writing;
            auto cleaning = cleanUpIfMerged(item, previous, *answer);
            co_await cleaning;
            status.recordSuccess(readingName(group.repository.name));
        }
    }
}

QCoro::Task<> DashboardModel::persist(std::optional<PullRequestSummary> kept,
                                      std::optional<PullRequestSummary> previous, Worktree worktree) {
    // Written before the map changes, so that a row drawn at the change finds the persisted branch
    // cache already without the entry the refresh removed.
    auto writing = offMain([store = pullRequestStore(), kept, worktree] {
        store.rememberBranchSummary(kept, worktree.repositoryPath, worktree.branch);
    });
    co_await writing;
    auto map = branchPullRequests_;
    map[PullRequestStore::branchKey(worktree.repositoryPath, worktree.branch)] = kept;
    setBranchPullRequests(std::move(map));
    if (kept != previous)
        UtilityTabTarget::pullRequestCacheChanged(*environment_.defaults);
}

// --- Merges seen by a refresh --------------------------------------------------------------------------

bool DashboardModel::observedMerge(const std::optional<PullRequestSummary>& previous,
                                   const std::vector<PullRequestSummary>& fresh) {
    if (!previous || previous->state != "OPEN")
        return false;
    return std::any_of(fresh.begin(), fresh.end(), [&](const PullRequestSummary& summary) {
        return summary.number == previous->number && summary.state == "MERGED";
    });
}

QCoro::Task<> DashboardModel::cleanUpIfMerged(WorktreeItem item, std::optional<PullRequestSummary> previous,
                                              std::vector<PullRequestSummary> fresh) {
    if (!observedMerge(previous, fresh))
        co_return;
    if (deletingPaths_.contains(item.worktree.path))
        co_return;
    // The worktree the user is looking at is never removed under them.
    if (selection_ && selection_->worktree.path == item.worktree.path)
        co_return;
    auto cleaning = cleanUp(item);
    auto refusal = co_await cleaning;
    if (!refusal)
        co_return;
    const char* text = *refusal == CleanupRefusal::dirty
                           ? "merged but has uncommitted changes; left in place for you to review"
                           : "merged but has commits not on the base branch; left in place";
    environment_.errorLog->note(text, item.worktree.repositoryName, item.worktree.branch);
}

} // namespace corvanta
