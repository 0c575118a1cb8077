#pragma once

#include "CorvantaData/Agents/EventSpool.h"
#include "CorvantaData/Sessions/Overview/RepositoryGroups.h"
#include "CorvantaData/Terminal/LastPanes.h"
#include "CorvantaDomain/Repositories/GitReadScope.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The sidebar's whole picture in one reading: a group per repository with its rows and live
// sessions, and the terminal-server sessions the system did not make. Never fails.
struct OverviewReading {
    struct Overview {
        std::vector<RepositoryGroup> groups;
        std::vector<AgentSession> foreign;
    };

    // Whether the terminal server's worktree configuration was attempted in this process.
    class Configured {
    public:
        // True for the first caller only.
        bool claim() { return !done_.exchange(true); }

    private:
        std::atomic<bool> done_{false};
    };

    RepositoryGroups groups;
    MetadataStore store;
    EventSpool spool;
    // The last pane list the terminal server gave, shared with every copy of the session service.
    std::shared_ptr<LastPanes> lastPanes;
    std::shared_ptr<Configured> quoltConfigured;
    // The terminal server: its panes (none when it does not answer) and its worktree configuration.
    std::function<std::optional<std::vector<QuoltPane>>()> fetchPanes;
    std::function<void(const std::string& worktreesDirectory)> configureWorktrees;
    // Backs up the running conversations of the groups, at most hourly per worktree.
    std::function<void(const std::vector<RepositoryGroup>&)> backUpRunningConversations;
    std::function<Date()> now = [] { return Date::now(); };

    Overview overview(const GitReadScope& scope, const std::vector<RepositoryGroup>& kept,
                      bool readingPanes) const;
    std::vector<SessionPane> panesOrLastAnswer() const;
    void configureQuoltOnce() const;

    // A kept group's rows re-matched against the current panes; nothing else is read.
    static RepositoryGroup refreshingSessions(const RepositoryGroup& group,
                                              const std::vector<SessionPane>& panes);
    static AgentSession foreignSession(const SessionPane& pane);
    // Active work first, then the latest activity, then the name in code-point order.
    static std::vector<RepositoryGroup> orderedGroups(std::vector<RepositoryGroup> groups);
};

} // namespace corvanta
