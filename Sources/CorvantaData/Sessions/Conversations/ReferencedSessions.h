#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Sessions/Launch/SessionPipeline.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// Agent sessions started from a GitHub item instead of a typed prompt: an issue, a pull request or an
// unpublished security advisory. Each fetches the item, builds the agent's prompt from it and the
// user's context, chooses the branch by the item's rule and ends in the pipeline's shared tail (new
// worktree) or its launch into an existing worktree. Every operation returns the session name and
// throws the first failure unchanged; nothing done before it is undone.
struct ReferencedSessions {
    // Every advisory's branch stem: it says nothing about the advisory, since the branch and its pull
    // request are public while the advisory is not.
    static constexpr std::string_view advisoryBranch = "improvements";

    GitClient git;
    GitHubClient github;
    SessionPipeline pipeline;
    // Asks which remote of the worktree is the user's fork for the branch, to fill its cache for
    // later pushes; never fails.
    std::function<void(const std::string& worktreePath, const std::string& branch)> forkRemote;

    std::string createSessionFromIssue(std::int64_t number, const Repository& repository,
                                       const std::string& context, AgentKind agent,
                                       const AgentLaunchOptions& options,
                                       const std::optional<std::string>& baseBranch) const;
    // A detached worktree "pr-<number>" with the pull request checked out into it. A pull request
    // whose worktree is still there fails at adding the worktree.
    std::string createSessionFromPullRequest(std::int64_t number, const Repository& repository,
                                             const std::string& context, AgentKind agent,
                                             const AgentLaunchOptions& options) const;
    // A new worktree on the first free "improvements" branch.
    std::string createSessionFromAdvisory(const std::string& ghsaID, const Repository& repository,
                                          const std::string& context, AgentKind agent,
                                          const AgentLaunchOptions& options,
                                          const std::optional<std::string>& baseBranch) const;
    // The item is fetched before anything else, so a failed fetch leaves the worktree's session
    // running. The worktree keeps its branch.
    std::string launchAgentFromIssue(std::int64_t number, const Worktree& worktree,
                                     const std::string& context, AgentKind agent,
                                     const AgentLaunchOptions& options) const;
    std::string launchAgentFromAdvisory(const std::string& ghsaID, const Worktree& worktree,
                                        const std::string& context, AgentKind agent,
                                        const AgentLaunchOptions& options) const;

    // `base` while no local branch has that name, else the first free of base-2, base-3, …
    std::string availableBranch(const Repository& repository, const std::string& base) const;
};

} // namespace corvanta
