#include "DashboardFeature/Model/DashboardModel.h"

namespace corvanta {

void DashboardModel::selectionRules(const std::optional<WorktreeItem>& old) {
    if (!selection_)
        return;
    // A fresh copy of the same row, as every reading hands over, is no new selection.
    if (old && old->worktree.path == selection_->worktree.path)
        return;
    auto path = selection_->worktree.path;
    auto repositoryPath = selection_->worktree.repositoryPath;

    if (!selection_->isPlaceholder())
        environment_.defaults->set(SessionService::selectedWorktreeKey, UserDefaults::Value(path));
    writes_->async([service = service_, path] { service.markSeen(path); });

    auto groups = groups_;
    bool cleared = false;
    for (auto& group : groups)
        for (auto& item : group.items)
            if (item.worktree.path == path && item.hasUnread) {
                item.hasUnread = false;
                cleared = true;
            }
    if (cleared)
        setGroups(std::move(groups));

    if (!pendingForces_.contains(repositoryPath)) {
        auto forces = pendingForces_;
        forces.insert(repositoryPath);
        setPendingForces(std::move(forces));
    }
}

void DashboardModel::select(const WorktreeItem& item) {
    setShowsNewSession(false);
    setShowsRepositoryFinder(false);
    reveal(item);
}

void DashboardModel::selectMainCheckout(const std::optional<Repository>& repository) {
    if (!repository)
        return;
    for (const auto& group : groups_) {
        if (group.repository.path != repository->path)
            continue;
        if (!group.items.empty()) {
            auto first = group.items.front();
            reveal(first);
        }
        return;
    }
}

void DashboardModel::openNewSession(const std::optional<Repository>& repository,
                                    std::optional<std::string> base) {
    setNewSessionBase(std::move(base));
    setNewSessionRepository(repository);
    setShowsNewSession(true);
    selectMainCheckout(repository);
}

void DashboardModel::reveal(const WorktreeItem& item) {
    auto stored = environment_.defaults->string(collapsedRepositoriesKey).value_or("");
    auto group = groupHolding(groups_, item);
    auto expanded = group ? group->repository.path : item.worktree.repositoryPath;
    std::string kept;
    std::string_view rest = stored;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (!line.empty() && line != expanded)
            kept += (kept.empty() ? "" : "\n") + std::string(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (kept != stored)
        environment_.defaults->set(collapsedRepositoriesKey, UserDefaults::Value(kept));
    setSelection(item);
}

bool DashboardModel::isAwaitingSession(const WorktreeItem& item) const {
    return awaitedSessions_.contains(item.worktree.path);
}

AgentChoices DashboardModel::launchChoices(AgentKind agent) const {
    auto own = service_.launchChoices(agent);
    AgentChoices choices;
    // A discovered list holds even when empty: the tool said it offers nothing.
    auto discovered = discoveredModels_.find(agent);
    choices.models = discovered != discoveredModels_.end() ? discovered->second : own.models;
    choices.efforts = own.efforts;
    auto defaults = service_.launchDefaults(agent, choices.models);
    choices.defaultModel = defaults.model;
    choices.defaultEffort = defaults.effort;
    if (auto names = modelNames_.find(agent); names != modelNames_.end())
        choices.names = names->second;
    if (auto version = installedVersions_.find(agent); version != installedVersions_.end())
        choices.version = version->second;
    return choices;
}

QCoro::Task<std::vector<IssueSummary>> DashboardModel::openIssues(Repository repository) {
    auto reading = offMain([service = service_, store = store_, repository] {
        auto issues = service.openIssues(repository);
        if (!issues.empty()) {
            store.update([&](AppMetadata& record) { record.openIssuesCache[repository.path] = issues; });
            return issues;
        }
        // No open issues and a failed fetch look alike: the last list stands.
        auto record = store.load();
        auto cached = record.openIssuesCache.find(repository.path);
        return cached != record.openIssuesCache.end() ? cached->second : std::vector<IssueSummary>{};
    });
    co_return co_await reading;
}

QCoro::Task<std::vector<PullRequestSummary>> DashboardModel::openPullRequests(Repository repository) {
    auto reading = offMain([service = service_, repository] {
        try {
            return service.openPullRequests(repository);
        } catch (const std::exception&) {
            return std::vector<PullRequestSummary>{};
        }
    });
    co_return co_await reading;
}

QCoro::Task<std::vector<SecurityAdvisorySummary>> DashboardModel::securityAdvisories(Repository repository) {
    auto reading = offMain([service = service_, repository] {
        try {
            return service.securityAdvisories(repository);
        } catch (const std::exception&) {
            return std::vector<SecurityAdvisorySummary>{};
        }
    });
    co_return co_await reading;
}

} // namespace corvanta
