#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHost/HostSignedCommit.h"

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
    auto signing = hostsignedcommit::hostSigning(timeLimits.local);
    checked({"add", "-A"}, worktreePath);
    if (signing)
        return hostsignedcommit::commit(*this, signing->host, signing->signer, worktreePath, std::nullopt,
                                        message);
    checked({"commit", "-m", message}, worktreePath);
}

void GitClient::commit(const std::string& worktreePath, const std::vector<std::string>& paths,
                       const std::string& message) const {
    if (paths.empty())
        return;
    auto signing = hostsignedcommit::hostSigning(timeLimits.local);
    checked(followedByPaths({"add"}, paths), worktreePath, literalPathspecs);
    if (signing)
        return hostsignedcommit::commit(*this, signing->host, signing->signer, worktreePath, paths, message);
    checked(followedByPaths({"commit", "-m", message}, paths), worktreePath, literalPathspecs);
}

void GitClient::amend(const std::string& worktreePath, const std::optional<std::string>& message) const {
    if (auto signing = hostsignedcommit::hostSigning(timeLimits.local))
        return hostsignedcommit::amend(*this, signing->host, signing->signer, worktreePath, {}, message);
    checked(amendWords(message), worktreePath);
}

void GitClient::amend(const std::string& worktreePath, const std::vector<std::string>& paths,
                      const std::optional<std::string>& message) const {
    if (paths.empty()) {
        checked({"add", "-A"}, worktreePath);
        amend(worktreePath, message);
        return;
    }
    auto signing = hostsignedcommit::hostSigning(timeLimits.local);
    checked(followedByPaths({"add"}, paths), worktreePath, literalPathspecs);
    if (signing)
        return hostsignedcommit::amend(
            *this, signing->host, signing->signer, worktreePath,
            {.onlyPaths = paths, .indexFile = std::nullopt, .expectedHead = std::nullopt}, message);
    checked(followedByPaths(amendWords(message), paths), worktreePath, literalPathspecs);
}

} // namespace corvanta
