#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHost/HostSignedCommit.h"
#include "CorvantaData/Processes/CommandError.h"

namespace corvanta {

namespace {

// The message always goes as one word after "-m", never through an editor.
std::vector<std::string> amendWords(const std::optional<std::string>& message) {
    if (message)
        return {"commit", "--amend", "-m", *message};
    return {"commit", "--amend", "--no-edit"};
}

// Picked file names are names, never pathspecs: a file called ":!x" or "*" (an agent can make one)
// must not stand for every other changed file.
const GitClient::Environment literalPathspecs{{"GIT_LITERAL_PATHSPECS", "1"}};

std::vector<std::string> followedByPaths(std::vector<std::string> words,
                                         const std::vector<std::string>& paths) {
    words.push_back("--");
    words.insert(words.end(), paths.begin(), paths.end());
    return words;
}

// Unsigned, git still makes the commit: with a review's reading, what it is given is the checked tree
// itself, in a private index (`GIT_INDEX_FILE`), so that files the agent writes after the check (git
// would read `onlyPaths` from the worktree again) reach no commit. The tree is the worktree's index,
// or with `onlyPaths` HEAD with those files as they are now. None without a reading: git reads the
// worktree's index, or the files, as it always does.
std::unique_ptr<GitClient::ScratchFolder>
reviewedIndex(const GitClient& git, const std::string& worktreePath,
              const std::optional<GitClient::ReviewedFiles>& reviewed,
              const std::optional<std::vector<std::string>>& onlyPaths) {
    if (!reviewed)
        return nullptr;
    auto scratch = git.scratchFolder(worktreePath, "corvanta-commit-");
    GitClient::Environment index{{"GIT_INDEX_FILE", scratch->path() + "/index"}};
    auto head = git.commitHash("HEAD", worktreePath);
    GitClient::Environment treeIndex;
    if (onlyPaths) {
        treeIndex = index;
        treeIndex.insert(literalPathspecs.begin(), literalPathspecs.end());
        git.checked(head ? std::vector<std::string>{"read-tree", *head}
                         : std::vector<std::string>{"read-tree", "--empty"},
                    worktreePath, treeIndex);
        git.checked(followedByPaths({"add"}, *onlyPaths), worktreePath, treeIndex);
    }
    auto tree =
        gitanswer::objectID(git.checked({"write-tree"}, worktreePath, treeIndex), "the tree to commit");
    git.requireReviewed(worktreePath, *reviewed, head, tree, onlyPaths);
    if (!onlyPaths)
        git.checked({"read-tree", tree}, worktreePath, index);
    return scratch;
}

GitClient::Environment indexOf(const std::unique_ptr<GitClient::ScratchFolder>& scratch) {
    if (!scratch)
        return {};
    return {{"GIT_INDEX_FILE", scratch->path() + "/index"}};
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
    auto signing = hostsignedcommit::hostSigning(timeLimits.local);
    checked({"add", "-A"}, worktreePath);
    if (signing)
        return hostsignedcommit::commit(*this, signing->host, signing->signer, worktreePath, std::nullopt,
                                        message, reviewed);
    auto index = reviewedIndex(*this, worktreePath, reviewed, std::nullopt);
    checked({"commit", "-m", message}, worktreePath, indexOf(index));
}

void GitClient::commit(const std::string& worktreePath, const std::vector<std::string>& paths,
                       const std::string& message, const std::optional<ReviewedFiles>& reviewed) const {
    if (paths.empty())
        return;
    auto signing = hostsignedcommit::hostSigning(timeLimits.local);
    checked(followedByPaths({"add"}, paths), worktreePath, literalPathspecs);
    if (signing)
        return hostsignedcommit::commit(*this, signing->host, signing->signer, worktreePath, paths, message,
                                        reviewed);
    if (auto index = reviewedIndex(*this, worktreePath, reviewed, paths))
        checked({"commit", "-m", message}, worktreePath, indexOf(index));
    else
        checked(followedByPaths({"commit", "-m", message}, paths), worktreePath, literalPathspecs);
}

void GitClient::amend(const std::string& worktreePath, const std::optional<std::string>& message) const {
    if (auto signing = hostsignedcommit::hostSigning(timeLimits.local))
        return hostsignedcommit::amend(*this, signing->host, signing->signer, worktreePath, {}, message);
    checked(amendWords(message), worktreePath);
}

void GitClient::amend(const std::string& worktreePath, const std::vector<std::string>& paths,
                      const std::optional<std::string>& message,
                      const std::optional<ReviewedFiles>& reviewed) const {
    auto signing = hostsignedcommit::hostSigning(timeLimits.local);
    std::optional<std::vector<std::string>> onlyPaths;
    if (paths.empty()) {
        checked({"add", "-A"}, worktreePath);
    } else {
        onlyPaths = paths;
        checked(followedByPaths({"add"}, paths), worktreePath, literalPathspecs);
    }
    if (signing) {
        hostsignedcommit::AmendedContent content;
        content.reviewed = reviewed;
        content.onlyPaths = onlyPaths;
        return hostsignedcommit::amend(*this, signing->host, signing->signer, worktreePath, content, message);
    }
    if (auto index = reviewedIndex(*this, worktreePath, reviewed, onlyPaths))
        checked(amendWords(message), worktreePath, indexOf(index));
    else if (onlyPaths)
        checked(followedByPaths(amendWords(message), paths), worktreePath, literalPathspecs);
    else
        checked(amendWords(message), worktreePath);
}

} // namespace corvanta
