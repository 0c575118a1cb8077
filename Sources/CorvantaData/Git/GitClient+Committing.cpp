#include "CorvantaData/Git/GitClient.h"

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

} // namespace

void GitClient::commitAll(const std::string& worktreePath, const std::string& message) const {
    checked({"add", "-A"}, worktreePath);
    checked({"commit", "-m", message}, worktreePath);
}

void GitClient::commit(const std::string& worktreePath, const std::vector<std::string>& paths,
                       const std::string& message) const {
    if (paths.empty())
        return;
    checked(followedByPaths({"add"}, paths), worktreePath, literalPathspecs);
    checked(followedByPaths({"commit", "-m", message}, paths), worktreePath, literalPathspecs);
}

void GitClient::amend(const std::string& worktreePath, const std::optional<std::string>& message) const {
    checked(amendWords(message), worktreePath);
}

void GitClient::amend(const std::string& worktreePath, const std::vector<std::string>& paths,
                      const std::optional<std::string>& message) const {
    if (paths.empty()) {
        checked({"add", "-A"}, worktreePath);
        amend(worktreePath, message);
        return;
    }
    checked(followedByPaths({"add"}, paths), worktreePath, literalPathspecs);
    checked(followedByPaths(amendWords(message), paths), worktreePath, literalPathspecs);
}

} // namespace corvanta
