#include "CorvantaData/Sessions/Overview/RepositoryGroups.h"

#include "CorvantaData/Agents/AgentFiles.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace corvanta {

namespace {

// A worktree's ".git" file is one "gitdir:" line.
constexpr std::size_t gitLinkByteLimit = 64u << 10;

} // namespace

Worktree RepositoryGroups::mainCheckout(const Repository& repository,
                                        const std::optional<std::string>& baseRef) const {
    auto branch = git.currentBranch(repository.path);
    if (!branch)
        branch = baseRef ? GitClient::branchName(*baseRef) : "main";
    return Worktree{repository.name, repository.path, *branch, repository.path, false};
}

std::vector<Worktree> RepositoryGroups::strayWorktrees(const Repository& repository) const {
    auto folder = paths.worktreesDirectory(*defaults) + "/" + repository.name;
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());

    static const std::string marker = "/.git/worktrees/";
    std::vector<Worktree> strays;
    for (const auto& name : names) {
        if (name.starts_with("."))
            continue;
        auto path = folder + "/" + name;
        // Agents write these folders: the link file is read without following links or blocking, and
        // only when it is as small as such a file is.
        auto link = AgentFiles::readWhole(path + "/.git", gitLinkByteLimit);
        if (!link || !link->starts_with("gitdir: "))
            continue;
        auto gitDirectory = GitClient::trimmed(std::string_view(*link).substr(8));
        if (gitDirectory.find(marker) == std::string::npos)
            continue;
        // The row belongs to the repository it was found for; where its ".git" file points is the
        // agent's to write and chooses nothing.
        auto branch = GitClient::headFileBranch(path).value_or(name);
        strays.push_back(Worktree{repository.name, repository.path, branch, path, false});
    }
    return strays;
}

std::vector<WorktreeItem> RepositoryGroups::orderedRows(std::vector<WorktreeItem> rows) {
    if (rows.size() > 1)
        std::stable_sort(rows.begin() + 1, rows.end(), [](const WorktreeItem& a, const WorktreeItem& b) {
            if (a.isActive() != b.isActive())
                return a.isActive();
            return a.lastActivityAt > b.lastActivityAt;
        });
    return rows;
}

RepositoryGroup RepositoryGroups::group(const Repository& repository, const SidebarReading& reading) const {
    auto& pool = *items.pool;
    std::optional<std::string> fullName;
    std::vector<Worktree> linked;
    std::optional<std::string> baseRef;
    std::map<std::string, BranchFacts> branchFacts;
    std::optional<Worktree> main;
    // The full name and the worktree list alongside the base ref, the branch facts and the branch.
    pool.run(3, [&](std::size_t read) {
        if (read == 0) {
            fullName = git.fullName(repository);
        } else if (read == 1) {
            try {
                linked = git.worktrees(repository);
            } catch (...) {
                linked.clear();
            }
        } else {
            baseRef = git.defaultBaseRef(repository);
            branchFacts = git.branchFacts(repository.path, baseRef);
            main = mainCheckout(repository, baseRef);
        }
    });

    std::vector<Worktree> candidates;
    std::set<std::string> taken;
    auto consider = [&](const Worktree& worktree) {
        if (taken.insert(worktree.path).second)
            candidates.push_back(worktree);
    };
    consider(*main);
    for (const auto& worktree : linked)
        consider(worktree);
    for (const auto& worktree : strayWorktrees(repository))
        consider(worktree);

    auto rows = pool.map(candidates.size(), [&](std::size_t i) {
        auto facts = branchFacts.find(candidates[i].branch);
        return items.item(
            candidates[i], baseRef,
            facts == branchFacts.end() ? std::nullopt : std::optional<BranchFacts>(facts->second), reading);
    });
    rows = orderedRows(std::move(rows));
    for (auto& host : hosts.hostItems(repository, reading.metadata))
        rows.push_back(std::move(host));

    RepositoryGroup group;
    group.repository = Repository{repository.name, repository.path, fullName};
    group.items = std::move(rows);
    if (baseRef)
        group.defaultBranch = GitClient::branchName(*baseRef);
    return group;
}

} // namespace corvanta
