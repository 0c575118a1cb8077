/*
 * Starts one scheduled run, or recognises that it is already going. The branch derived from the
 * due time identifies the run: it leads to the worktree, and the worktree tells whether a session
 * lives. Calling again for the same run therefore reuses what an earlier call made.
 */
#include "CorvantaData/Sessions/Launch/ScheduledLaunch.h"

#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>

namespace corvanta {

namespace {

// Trailing slashes are dropped first, so `/work/repo/` gives `repo` and not an empty name.
std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> unlessEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

std::string ScheduledLaunch::launchScheduledPrompt(const ScheduledPrompt& prompt, Date due) const {
    // Comes first, so a refused folder throws before Git is asked or a worktree made.
    requireSandboxWorkspace(prompt.repositoryPath);
    auto branch = prompt.branch(due);
    Repository repository{lastComponent(prompt.repositoryPath), prompt.repositoryPath, std::nullopt};
    auto sessionName = SessionName::make(repository.name, branch, prompt.agent);

    auto worktrees = git.worktrees(repository);
    auto existing = std::find_if(worktrees.begin(), worktrees.end(),
                                 [&](const Worktree& worktree) { return worktree.branch == branch; });
    std::string path;
    if (existing != worktrees.end()) {
        if (hasLiveSession(existing->path))
            return sessionName;
        path = existing->path;
    } else {
        path = pipeline.createWorktreePath(repository, branch, std::nullopt);
    }
    // An empty model or effort is passed on as absent, not as an empty choice.
    AgentLaunchOptions options{unlessEmpty(prompt.model), unlessEmpty(prompt.effort)};
    return pipeline.start(prompt.prompt, prompt.agent, options, repository, branch, path, std::nullopt);
}

} // namespace corvanta
