#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/UserCommit.h"
#include "CorvantaData/Processes/CommandError.h"

namespace corvanta {

namespace {

// Picked file names are names, never pathspecs: a file called ":!x" or "*" (an agent can make one)
// must not stand for every other changed file.
const GitClient::Environment literalPathspecs{{"GIT_LITERAL_PATHSPECS", "1"}};

std::vector<std::string> followedByPaths(std::vector<std::string> words,
                                         const std::vector<std::string>& paths) {
    words.push_back("--");
    words.insert(words.end(), paths.begin(), paths.end());
    return words;
}

} // namespace

GitClient::ReviewedFilesChanged::ReviewedFilesChanged()
    : std::runtime_error("The files changed since the review read them.") {}

void GitClient::requireReviewed(const std::string& worktreePath, const ReviewedFiles& reviewed,
                                const std::optional<std::string>& head, const std::string& tree,
                                const std::optional<std::vector<std::string>>& onlyPaths) const {
    if (head != reviewed.head)
        throw ReviewedFilesChanged();
    if (!onlyPaths) {
        if (tree != reviewed.tree)
            throw ReviewedFilesChanged();
        return;
    }
    auto words =
        followedByPaths({"diff-tree", "-r", "--no-renames", "--quiet", reviewed.tree, tree}, *onlyPaths);
    auto result = git(words, worktreePath, literalPathspecs);
    if (result.status == 1)
        throw ReviewedFilesChanged();
    if (!result.succeeded())
        throw CommandError(commandText(words), std::move(result));
}

void GitClient::commitAll(const std::string& worktreePath, const std::string& message,
                          const std::optional<ReviewedFiles>& reviewed) const {
    auto maker = usercommit::usersMaker(*this, worktreePath);
    checked({"add", "-A"}, worktreePath);
    usercommit::commit(*this, maker, worktreePath, std::nullopt, message, reviewed);
}

void GitClient::commit(const std::string& worktreePath, const std::vector<std::string>& paths,
                       const std::string& message, const std::optional<ReviewedFiles>& reviewed) const {
    if (paths.empty())
        return;
    auto maker = usercommit::usersMaker(*this, worktreePath);
    checked(followedByPaths({"add"}, paths), worktreePath, literalPathspecs);
    usercommit::commit(*this, maker, worktreePath, paths, message, reviewed);
}

void GitClient::amend(const std::string& worktreePath, const std::optional<std::string>& message) const {
    usercommit::amend(*this, usercommit::usersMaker(*this, worktreePath), worktreePath, {}, message);
}

void GitClient::amend(const std::string& worktreePath, const std::vector<std::string>& paths,
                      const std::optional<std::string>& message,
                      const std::optional<ReviewedFiles>& reviewed) const {
    auto maker = usercommit::usersMaker(*this, worktreePath);
    usercommit::AmendedContent content;
    content.reviewed = reviewed;
    if (paths.empty()) {
        checked({"add", "-A"}, worktreePath);
    } else {
        content.onlyPaths = paths;
        checked(followedByPaths({"add"}, paths), worktreePath, literalPathspecs);
    }
    usercommit::amend(*this, maker, worktreePath, content, message);
}

} // namespace corvanta
