#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Model/FeedbackStatusLine.h"
#include "DashboardFeature/Sidebar/FeedbackNotice.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace corvanta {

namespace {

using NotificationPreferences::Event;

std::optional<AgentActivity> activityOf(const WorktreeItem& item) {
    return item.session ? item.session->activity : std::nullopt;
}

// Unread output that no agent is still producing.
bool waitsForUser(const WorktreeItem& item) {
    if (!item.hasUnread)
        return false;
    if (!item.session || item.session->status == SessionStatus::finished)
        return true;
    auto activity = item.session->activity;
    return activity == AgentActivity::done || activity == AgentActivity::blocked;
}

// The last component of a path, a trailing slash ignored.
std::string folderName(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<std::string> DashboardModel::feedbackStatus(const WorktreeItem& item) const {
    // The row's pull request as the row shows it: from the stored cache until the first fetch answers.
    std::optional<std::string> url;
    if (auto shown = pullRequest(item))
        url = shown->url;
    return feedbackStatusLine(store_.snapshot()->pullRequestAutomation, item, url);
}

void DashboardModel::post(Event event, const std::string& title, const std::string& body) {
    const auto& defaults = *environment_.defaults;
    if (!NotificationPreferences::notifies(defaults, event))
        return;
    if (environment_.notifier)
        environment_.notifier->post(title, body);
    environment_.playSound(NotificationPreferences::sound(defaults, event));
}

void DashboardModel::notifyChanges(const std::vector<RepositoryGroup>& from,
                                   const std::vector<RepositoryGroup>& to) {
    // The first reading after an empty sidebar announces nothing.
    const bool announcing =
        std::any_of(from.begin(), from.end(), [](const auto& group) { return !group.items.empty(); });
    // Built at the first row with a session, the only rows that can announce anything: a pass over
    // rows without agents indexes nothing. When two old rows share a path, the first counts.
    std::unordered_map<std::string_view, const WorktreeItem*> old;
    for (const auto& group : to) {
        for (const auto& item : group.items) {
            if (!announcing)
                break;
            if (!item.session)
                continue;
            if (old.empty())
                for (const auto& oldGroup : from)
                    for (const auto& oldItem : oldGroup.items)
                        old.emplace(oldItem.worktree.path, &oldItem);
            auto before = old.find(item.worktree.path);
            if (before == old.end())
                continue;
            const auto& was = *before->second;
            auto body = item.worktree.repositoryName + ": " + item.worktree.branch;
            auto previous = activityOf(was);
            auto now = activityOf(item);
            if (previous == AgentActivity::working && now == AgentActivity::done) {
                // A running feedback loop speaks for the row itself.
                if (!feedbackStatus(item))
                    post(Event::done, "Agent finished", body);
                // The agent may have pushed: the branch's pull request is asked again.
                writes_->async([github = github_, store = store_, repository = item.worktree.repositoryPath,
                                branch = item.worktree.branch] {
                    PullRequestStore(github, store).invalidateBranch(repository, branch);
                });
                continue;
            }
            if (now == AgentActivity::blocked && previous != AgentActivity::blocked) {
                post(Event::blocked, "Agent needs input", body);
                continue;
            }
            if (!waitsForUser(was) && waitsForUser(item))
                post(Event::output, "Agent output", body);
        }
    }
    updateDockBadge(to);
}

int DashboardModel::badgeCount(const std::vector<RepositoryGroup>& groups,
                               const std::optional<std::string>& excluded, const UserDefaults& switches) {
    using NotificationPreferences::badges;
    int count = 0;
    for (const auto& group : groups)
        for (const auto& item : group.items) {
            auto activity = activityOf(item);
            if (activity == AgentActivity::blocked && badges(switches, Event::blocked)) {
                ++count;
                continue;
            }
            if (!waitsForUser(item) || item.worktree.path == excluded)
                continue;
            if ((activity == AgentActivity::done && badges(switches, Event::done)) ||
                badges(switches, Event::output))
                ++count;
        }
    return count;
}

void DashboardModel::updateDockBadge(const std::vector<RepositoryGroup>& groups) {
    std::optional<std::string> excluded;
    if (selection_ && environment_.isApplicationActive())
        excluded = selection_->worktree.path;
    auto count = badgeCount(groups, excluded, *environment_.defaults);
    if (environment_.notifier)
        environment_.notifier->showCount(count);
}

void DashboardModel::notifyFeedbackChanges() {
    // Read in place: the state record is large, and most passes find the automation records as seen.
    const auto stored = store_.snapshot();
    const auto& records = stored->pullRequestAutomation;
    if (records == notifiedFeedback)
        return;
    for (const auto& [key, record] : records) {
        auto notice = feedbackNotice(record);
        if (!notice)
            continue;
        if (auto seen = notifiedFeedback.find(key);
            seen != notifiedFeedback.end() && feedbackNotice(seen->second) == notice)
            continue;
        auto body = folderName(record.repositoryPath);
        if (record.number >= 1)
            body += " #" + std::to_string(record.number);
        else
            body += ": " + folderName(record.localWorktreePath.value_or(record.repositoryPath));
        body += "\n" + (record.isLoopRunning() ? record.activityStatus() : record.lastResult);
        post(*notice == FeedbackNotice::finished ? Event::done : Event::blocked,
             std::string(noticeTitle(*notice)), body);
    }
    notifiedFeedback = records;
}

} // namespace corvanta
