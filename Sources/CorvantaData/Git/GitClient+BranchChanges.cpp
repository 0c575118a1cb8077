#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Platform/AppSettings.h"

namespace corvanta {

namespace {

// Runs the rebase; when it fails in any way, asks git to abort it (ignoring whatever the abort says)
// so that no worktree is left in the middle of a rebase, then throws the rebase's own error.
void rebaseOrAbort(const GitClient& client, const std::vector<std::string>& words,
                   const std::string& worktreePath) {
    try {
        client.checked(words, worktreePath);
    } catch (...) {
        try {
            client.git({"rebase", "--abort"}, worktreePath);
        } catch (...) {
        }
        throw;
    }
}

std::vector<std::string> rebaseWords(const UserDefaults& defaults) {
    std::vector<std::string> words{"rebase", "--force-rebase"};
    if (AppSettings::requiresSignedCommits(defaults))
        words.emplace_back("--gpg-sign");
    return words;
}

} // namespace

void GitClient::checkoutBranch(const std::string& worktreePath, const std::string& branch) const {
    checkout(branch, worktreePath);
}

void GitClient::createBranch(const std::string& named, const std::string& worktreePath) const {
    gitinput::requireBranchName(named);
    checked({"checkout", "-b", named}, worktreePath);
}

void GitClient::reset(const std::string& branch, const std::string& to,
                      const std::string& worktreePath) const {
    gitinput::requireBranchName(branch);
    gitinput::requireRevision(to);
    checked(gitinput::branchCheckoutWords(branch, worktreePath), worktreePath);
    checked({"reset", "--hard", to}, worktreePath);
}

void GitClient::resetHard(const std::string& worktreePath, const std::string& ref) const {
    gitinput::requireRevision(ref);
    checked({"reset", "--hard", ref}, worktreePath);
}

void GitClient::resetHardOnto(const std::string& repositoryPath, const std::string& onto) const {
    resetHard(repositoryPath, onto);
}

void GitClient::deleteMergedBranch(const std::string& worktreePath, const std::string& branch) const {
    if (!gitinput::isValidBranchName(branch))
        return;
    try {
        git({"branch", "-d", branch}, worktreePath);
    } catch (...) {
    }
}

void GitClient::rebaseSigned(const std::string& branch, const std::string& onto, const std::string& from,
                             const std::string& worktreePath, const UserDefaults& defaults) const {
    gitinput::requireBranchName(branch);
    gitinput::requireRevision(onto);
    gitinput::requireRevision(from);
    auto words = rebaseWords(defaults);
    words.insert(words.end(), {"--onto", onto, from, branch});
    rebaseOrAbort(*this, words, worktreePath);
}

void GitClient::rebaseSigned(const std::string& worktreePath, const std::string& branch,
                             const std::string& onto, const UserDefaults& defaults) const {
    gitinput::requireBranchName(branch);
    gitinput::requireRevision(onto);
    auto words = rebaseWords(defaults);
    words.insert(words.end(), {onto, branch});
    rebaseOrAbort(*this, words, worktreePath);
}

} // namespace corvanta
