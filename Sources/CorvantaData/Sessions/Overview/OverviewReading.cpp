/*
 * Builds the sidebar's picture from terminal panes, the event spool, the metadata store and the
 * repositories on disk. The panes, activity and metadata are read once and shared by every group.
 * Each repository is then either read anew or has its kept rows matched to the current panes.
 * Sorting, the list of foreign sessions and the backup of conversations follow once all groups are
 * back.
 */
#include "CorvantaData/Sessions/Overview/OverviewReading.h"

#include "CorvantaData/Sessions/Overview/RepositoryActivity.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <map>

namespace corvanta {

std::vector<SessionPane> OverviewReading::panesOrLastAnswer() const {
    return sessionPanes(corvanta::panesOrLastAnswer(*lastPanes, fetchPanes, now()));
}

// The claim is taken before the function is checked, so an unset configureWorktrees uses it up
// too, and a later call does nothing.
void OverviewReading::configureQuoltOnce() const {
    if (!quoltConfigured->claim())
        return;
    if (configureWorktrees)
        configureWorktrees(groups.paths.worktreesDirectory(*groups.defaults));
}

RepositoryGroup OverviewReading::refreshingSessions(const RepositoryGroup& group,
                                                    const std::vector<SessionPane>& panes) {
    RepositoryGroup refreshed{group.repository, {}, group.defaultBranch};
    for (const auto& kept : group.items) {
        auto row = kept;
        // A row keeps a session only if a current pane matches it; otherwise it ends up with none.
        row.session.reset();
        for (const auto& pane : panes) {
            if (!SessionName::isCorvanta(pane.sessionName))
                continue;
            // A pane matches by the kept session's name or by standing in the worktree's folder.
            // The first pane that fits either way wins, in list order.
            bool named = kept.session && kept.session->name == pane.sessionName;
            if (!named && pane.currentPath != kept.worktree.path)
                continue;
            AgentSession session;
            session.name = pane.sessionName;
            // The pane is not asked for the agent or the version: both come from the kept session,
            // and an unknown agent becomes claudeCode.
            session.agent =
                kept.session && kept.session->agent ? *kept.session->agent : AgentKind::claudeCode;
            session.status = pane.isFinished ? SessionStatus::finished : SessionStatus::running;
            session.paneID = pane.paneID;
            session.activity = pane.activity;
            if (kept.session)
                session.version = kept.session->version;
            row.session = session;
            break;
        }
        refreshed.items.push_back(std::move(row));
    }
    return refreshed;
}

// The agent and version are not set, since a session from outside tells neither here.
AgentSession OverviewReading::foreignSession(const SessionPane& pane) {
    AgentSession session;
    session.name = pane.sessionName;
    session.status = pane.isFinished ? SessionStatus::finished : SessionStatus::running;
    session.paneID = pane.paneID;
    session.activity = pane.activity;
    return session;
}

std::vector<RepositoryGroup> OverviewReading::orderedGroups(std::vector<RepositoryGroup> groups) {
    // The sort keys are worked out once per group, before the group is moved in, and not again at
    // each comparison.
    struct Keyed {
        bool active;
        std::int64_t activity;
        RepositoryGroup group;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(groups.size());
    for (auto& group : groups) {
        bool active = hasActiveWork(group);
        auto activity = repositoryActivity(group);
        keyed.push_back(Keyed{active, activity, std::move(group)});
    }
    // A group with active work and activity 5 goes ahead of an idle one with activity 900; among
    // equals in both, the name decides. Groups alike in all three keep their incoming order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.active != b.active)
            return a.active;
        if (a.activity != b.activity)
            return a.activity > b.activity;
        return a.group.repository.name < b.group.repository.name;
    });
    std::vector<RepositoryGroup> ordered;
    ordered.reserve(keyed.size());
    for (auto& entry : keyed)
        ordered.push_back(std::move(entry.group));
    return ordered;
}

OverviewReading::Overview OverviewReading::overview(const GitReadScope& scope,
                                                    const std::vector<RepositoryGroup>& kept,
                                                    bool readingPanes) const {
    configureQuoltOnce();
    // With readingPanes false, a held pane list is used as it is; if none is held, the panes are
    // asked for all the same.
    auto held = readingPanes ? std::nullopt : heldPanes(*lastPanes);
    SidebarReading reading;
    reading.panes = held ? sessionPanes(*held) : panesOrLastAnswer();
    reading.activity = spool.activity();
    reading.metadata = store.load();

    // Points into `kept`, which outlives the call. If two kept groups share a path, the first one
    // counts.
    std::map<std::string, const RepositoryGroup*> keptByPath;
    for (const auto& group : kept)
        keptByPath.try_emplace(group.repository.path, &group);

    auto repositories = GitClient::repositories(groups.paths.repositoriesDirectory(*groups.defaults));
    // Read on the bounded pool; the groups come back in listing order.
    auto read = groups.items.pool->map(repositories.size(), [&](std::size_t i) {
        const auto& repository = repositories[i];
        // The tasks only look things up in the map and write nothing to it, so they need no lock.
        auto found = keptByPath.find(repository.path);
        // A repository is read in full when the scope names it or no kept group exists, as for one
        // that has just appeared.
        if (scope.includes(repository.path) || found == keptByPath.end())
            return groups.group(repository, reading);
        return refreshingSessions(*found->second, reading.panes);
    });

    Overview result;
    result.groups = orderedGroups(std::move(read));
    for (const auto& pane : reading.panes)
        if (!SessionName::isCorvanta(pane.sessionName))
            result.foreign.push_back(foreignSession(pane));
    // Runs last, on the finished groups, and is skipped when unset.
    if (backUpRunningConversations)
        backUpRunningConversations(result.groups);
    return result;
}

} // namespace corvanta
