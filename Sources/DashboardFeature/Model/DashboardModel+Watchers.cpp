#include "DashboardFeature/Model/DashboardModel.h"

namespace corvanta {

void DashboardModel::watchAgentStates(const std::vector<RepositoryGroup>& groups) {
    // A later row showing the same pane replaces an earlier one.
    std::map<std::string, AgentSession> wanted;
    for (const auto& group : groups)
        for (const auto& item : group.items)
            if (item.session && item.session->status == SessionStatus::running && item.session->paneID)
                wanted.insert_or_assign(*item.session->paneID, *item.session);

    auto watchers = agentWatchers_;
    std::erase_if(watchers, [&](const auto& entry) {
        if (wanted.contains(entry.first))
            return false;
        // Ends its terminal-server wait or its sleep; an ended watcher ignores it.
        entry.second->requestStop();
        return true;
    });
    for (const auto& [pane, session] : wanted) {
        if (watchers.contains(pane))
            continue;
        auto task = makeTask();
        watchers.emplace(pane, task);
        // Its own task, not the reading's: its refreshes queue behind the reading like any caller's.
        identity_.runAs(task->id(), [&] { runWatcher(task, session); });
    }
    setAgentWatchers(std::move(watchers));
}

QCoro::Task<> DashboardModel::runWatcher(std::shared_ptr<TaskHandle> task, AgentSession session) {
    auto following = follow(std::move(session), task->stopToken());
    co_await following;
    task->finish();
}

QCoro::Task<> DashboardModel::follow(AgentSession session, std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto waiting = offMain([service = service_, session, stop] {
            return service.waitForAgentChange(session, agentWaitMilliseconds, stop);
        });
        bool changed = co_await waiting;
        if (stop.stop_requested())
            co_return;
        if (changed) {
            auto refreshing = refresh(std::nullopt, true);
            co_await refreshing;
        } else {
            // A time-out or a failing server: one poll interval before the next wait, never a tight loop.
            auto sleeping = sleep(static_cast<double>(pollSleepSeconds()), stop);
            co_await sleeping;
        }
        if (stop.stop_requested())
            co_return;

        const AgentSession* shown = nullptr;
        for (const auto& group : groups_) {
            for (const auto& item : group.items)
                if (item.session && item.session->paneID == session.paneID) {
                    shown = &*item.session;
                    break;
                }
            if (shown)
                break;
        }
        if (!shown || shown->status == SessionStatus::finished)
            co_return;
        // Its activity is the state the next wait waits to leave.
        session = *shown;
    }
}

} // namespace corvanta
