/*
 * Stages files and commits or amends them in the user's worktree, optionally tied to the state a
 * review has read. The commit methods and the amend that takes paths all obtain the maker first,
 * then stage, then pass the paths, message and reviewed state on to usercommit. requireReviewed
 * compares a finished tree with that reviewed state and throws when they differ.
 */
#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/UserCommit.h"
#include "CorvantaData/Processes/CommandError.h"

#include <algorithm>
#include <set>

namespace corvanta {

GitClient::ReviewedFilesChanged::ReviewedFilesChanged()
    : std::runtime_error("The files changed since the review read them.") {}

// Passes only if HEAD's commit and branch are the ones reviewed and the changes from that commit
// to the tree are exactly the reviewed ones, narrowed to onlyPaths when given. No onlyPaths means
// every reviewed change must be there.
void GitClient::requireReviewed(const std::string& worktreePath, const ReviewedFiles& reviewed,
                                const std::optional<std::string>& head,
                                const std::optional<std::string>& branch, const std::string& tree,
                                const std::optional<std::vector<std::string>>& onlyPaths) const {
    // A missing head never equals the reviewed id, so past this check *head holds a value.
    if (head != reviewed.head || branch != reviewed.branch)
        throw ReviewedFilesChanged();
    // Compared path by path without rename detection, which could pair a picked subset otherwise.
    std::vector<std::string> words{
        "diff-tree", "-r", "--no-abbrev", "--no-renames", "--ignore-submodules=none", *head, tree};
    auto result = git(words, worktreePath);
    if (!result.succeeded())
        throw CommandError(commandText(words), std::move(result));
    auto raw = parseRawChanges(result.standardOutput);
    // Only the raw list was asked for, so it has to reach the end of the output. Anything left
    // over means the answer was not fully understood.
    if (!raw || raw->end != result.standardOutput.size())
        throw MalformedGitAnswer("git's list of the files to commit is not in the form asked for.");
    std::set<std::string> picked;
    if (onlyPaths)
        picked.insert(onlyPaths->begin(), onlyPaths->end());
    std::vector<ChangedPath> expected;
    // The reviewed list was made with rename detection and the diff above without it, so renames
    // are taken out here before the two can match.
    for (auto& change : withoutRenames(reviewed.changes))
        if (!onlyPaths || picked.contains(change.path))
            expected.push_back(std::move(change));
    auto byPath = [](const ChangedPath& first, const ChangedPath& second) {
        return first.path < second.path;
    };
    // The comparison below depends on order, so both lists are sorted by path first.
    std::sort(expected.begin(), expected.end(), byPath);
    std::sort(raw->changes.begin(), raw->changes.end(), byPath);
    if (raw->changes != expected)
        throw ReviewedFilesChanged();
}

void GitClient::commitAll(const std::string& worktreePath, const std::string& message,
                          const std::optional<ReviewedFiles>& reviewed) const {
    // Obtained before staging: if this throws, the index has not been touched.
    auto maker = usercommit::usersMaker(*this, worktreePath);
    stage({"--all"}, std::nullopt, worktreePath);
    usercommit::commit(*this, maker, worktreePath, std::nullopt, message, reviewed);
}

void GitClient::commit(const std::string& worktreePath, const std::vector<std::string>& paths,
                       const std::string& message, const std::optional<ReviewedFiles>& reviewed) const {
    // No paths means nothing to commit here, while the amend that takes paths reads an empty list
    // as everything.
    if (paths.empty())
        return;
    auto maker = usercommit::usersMaker(*this, worktreePath);
    stage({}, paths, worktreePath);
    usercommit::commit(*this, maker, worktreePath, paths, message, reviewed);
}

// Stages nothing and passes empty content, so new work in the files is not staged by this call.
void GitClient::amend(const std::string& worktreePath, const std::optional<std::string>& message) const {
    usercommit::amend(*this, usercommit::usersMaker(*this, worktreePath), worktreePath, {}, message);
}

void GitClient::amend(const std::string& worktreePath, const std::vector<std::string>& paths,
                      const std::optional<std::string>& message,
                      const std::optional<ReviewedFiles>& reviewed) const {
    auto maker = usercommit::usersMaker(*this, worktreePath);
    usercommit::AmendedContent content;
    content.reviewed = reviewed;
    // An empty list stages all changes and leaves onlyPaths unset, which marks the amend as not
    // limited to certain paths.
    if (paths.empty()) {
        stage({"--all"}, std::nullopt, worktreePath);
    } else {
        content.onlyPaths = paths;
        stage({}, paths, worktreePath);
    }
    usercommit::amend(*this, maker, worktreePath, content, message);
}

} // namespace corvanta
