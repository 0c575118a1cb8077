#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitHost/HostSignedCommit.h"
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

std::string commitOf(const GitClient& client, const std::string& revision, const std::string& worktreePath) {
    return gitanswer::objectID(
        client.checked({"rev-parse", "--verify", revision + "^{commit}"}, worktreePath),
        "the commit " + revision);
}

// Where git runs as the sandbox account, its signer is that account's, with whatever key the agent
// gave it: the rebase writes its commits unsigned, and the user's own signer signs them after,
// outside the workspace. A rebase whose commits cannot all be signed is taken back, as a rebase that
// stops on its signer is aborted.
void rebaseSignedByTheUser(const GitClient& client, const std::vector<std::string>& rebaseArguments,
                           const std::string& onto, const std::string& branch,
                           const std::string& worktreePath) {
    auto signing = hostsignedcommit::askedHostSigning(client.timeLimits.local);
    auto before = commitOf(client, "refs/heads/" + branch, worktreePath);
    auto base = commitOf(client, onto, worktreePath);
    std::vector<std::string> words{"rebase", "--force-rebase", "--no-gpg-sign"};
    words.insert(words.end(), rebaseArguments.begin(), rebaseArguments.end());
    rebaseOrAbort(client, words, worktreePath);
    auto rebased = commitOf(client, "refs/heads/" + branch, worktreePath);
    try {
        hostsignedcommit::signLine(client, signing.host, signing.signer, worktreePath, branch, base, rebased);
    } catch (...) {
        try {
            if (commitOf(client, "HEAD", worktreePath) == rebased)
                client.checked({"reset", "--hard", before}, worktreePath);
        } catch (...) {
        }
        throw;
    }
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
    std::vector<std::string> arguments{"--onto", onto, from, branch};
    if (AppSettings::requiresSignedCommits(defaults) && runsInSandbox(worktreePath))
        return rebaseSignedByTheUser(*this, arguments, onto, branch, worktreePath);
    auto words = rebaseWords(defaults);
    words.insert(words.end(), arguments.begin(), arguments.end());
    rebaseOrAbort(*this, words, worktreePath);
}

void GitClient::rebaseSigned(const std::string& worktreePath, const std::string& branch,
                             const std::string& onto, const UserDefaults& defaults) const {
    gitinput::requireBranchName(branch);
    gitinput::requireRevision(onto);
    std::vector<std::string> arguments{onto, branch};
    if (AppSettings::requiresSignedCommits(defaults) && runsInSandbox(worktreePath))
        return rebaseSignedByTheUser(*this, arguments, onto, branch, worktreePath);
    auto words = rebaseWords(defaults);
    words.insert(words.end(), arguments.begin(), arguments.end());
    rebaseOrAbort(*this, words, worktreePath);
}

} // namespace corvanta
