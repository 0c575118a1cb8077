#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"

namespace corvanta {

std::map<std::string, std::string> GitClient::branchHolders(const std::string& worktreePath) const {
    std::map<std::string, std::string> holders;
    auto output =
        lenient({"for-each-ref", "--format=%(refname:short)%09%(worktreepath)", "refs/heads"}, worktreePath);
    for (const auto& line : lines(output)) {
        // Only the first tab separates: a worktree path may hold tabs of its own. A branch checked out
        // nowhere ends in the tab and has no holder.
        auto tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size())
            continue;
        holders[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return holders;
}

std::optional<std::string> GitClient::createdFrom(const std::string& branch,
                                                  const std::string& worktreePath) const {
    if (!gitinput::isValidBranchName(branch))
        return std::nullopt;
    auto entries =
        lines(lenient({"reflog", "show", "--format=%gs", "refs/heads/" + branch, "--"}, worktreePath));
    if (entries.empty())
        return std::nullopt;
    constexpr std::string_view creation = "branch: Created from refs/heads/";
    const auto& oldest = entries.back();
    if (!oldest.starts_with(creation))
        return std::nullopt;
    return oldest.substr(creation.size());
}

} // namespace corvanta
