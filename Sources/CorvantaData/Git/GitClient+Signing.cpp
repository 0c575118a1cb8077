/*
 * Answers whether commits carry good signatures, and signs a throwaway copy of HEAD to exercise
 * the signer. Each of these splits on runsInSandbox: sandboxed worktrees go through the host's own
 * checking and signing, others through git in the worktree. The two checks return false for an
 * invalid revision before running anything.
 */
#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/UserCommit.h"
#include "CorvantaData/GitHost/HostSignatureCheck.h"
#include "CorvantaData/GitHost/HostSignedCommit.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

namespace corvanta {

namespace {

// "%G?" letters of a good signature: "G" (valid key) and "U" (key of unknown validity).
bool isGoodSignature(std::string_view letter) {
    return letter == "G" || letter == "U";
}

} // namespace

bool GitClient::isCommitSigned(const std::string& worktreePath, const std::string& ref) const {
    if (!gitinput::isValidRevision(ref))
        return false;
    // cat-file takes the name and peels a tag to its commit itself.
    if (runsInSandbox(worktreePath))
        return hostsignaturecheck::allGood(*this, worktreePath, {ref});
    // A failed log becomes an empty string, which is no good signature.
    auto output = quiet({"log", "-1", "--format=%G?", ref}, worktreePath);
    return isGoodSignature(output ? trimmed(*output) : std::string());
}

bool GitClient::allCommitsSigned(const std::string& worktreePath, const std::string& range) const {
    if (!gitinput::isValidRevision(range))
        return false;
    if (runsInSandbox(worktreePath)) {
        auto commits = quiet({"rev-list", range}, worktreePath);
        if (!commits)
            return false;
        try {
            // The range is expanded to hashes first, and output that is not a list of object names
            // counts as unsigned instead of throwing.
            return hostsignaturecheck::allGood(*this, worktreePath,
                                               gitanswer::objectIDs(*commits, "the commits of " + range));
        } catch (const MalformedGitAnswer&) {
            return false;
        }
    }
    auto output = quiet({"log", "--format=%G?", range}, worktreePath);
    if (!output)
        return false;
    // One letter arrives per commit, so "G", "U", "N" fails at the third.
    for (const auto& letter : lines(*output))
        if (!isGoodSignature(letter))
            return false;
    return true;
}

void GitClient::warmSigning(const std::string& worktreePath) const {
    // Prints the tree on the first line, the parents separated by spaces on the second, and the
    // message from the third on.
    auto output = checked({"show", "--no-patch", "--format=%T%n%P%n%B", "HEAD"}, worktreePath);

    // Tree, parents and the raw message: two splits at most, so the message keeps its own newlines.
    auto firstBreak = output.find('\n');
    auto secondBreak =
        firstBreak == std::string::npos ? std::string::npos : output.find('\n', firstBreak + 1);
    if (secondBreak == std::string::npos)
        throw SessionServiceError("Cannot read the current commit for signing");
    auto tree = gitanswer::objectID(output.substr(0, firstBreak), "the tree of HEAD");
    auto parents = output.substr(firstBreak + 1, secondBreak - firstBreak - 1);
    auto message = output.substr(secondBreak + 1);

    std::vector<std::string> parentList;
    std::size_t start = 0;
    // A root commit has an empty parents line, so the loop never runs and the list stays empty; a
    // merge yields its parents in order, which the copy keeps.
    while (start < parents.size()) {
        auto end = parents.find(' ', start);
        if (end == std::string::npos)
            end = parents.size();
        if (end > start)
            parentList.push_back(gitanswer::objectID(parents.substr(start, end - start), "a parent of HEAD"));
        start = end + 1;
    }
    if (runsInSandbox(worktreePath)) {
        // The sandbox account's signer is not the user's: the user's own signs the copy, outside the
        // workspace, and nothing is written.
        auto signing = hostsignedcommit::askedHostSigning(timeLimits.local);
        // One identity, stamped with the present time, serves as both author and committer, so the
        // copy does not carry HEAD's own.
        auto identity = usercommit::identityLine(*signing.host.name, *signing.host.email,
                                                 std::chrono::system_clock::now());
        hostsignedcommit::sign(*runner, signing.signer,
                               usercommit::commitText(tree, parentList, identity, identity, message),
                               timeLimits.local);
        return;
    }
    // commit-tree stores a commit object but moves no ref, so HEAD and the branch stay where they
    // are; the hash it prints is dropped.
    std::vector<std::string> words{"commit-tree", "-S", tree};
    for (const auto& parent : parentList) {
        words.emplace_back("-p");
        words.push_back(parent);
    }
    words.emplace_back("-m");
    words.push_back(std::move(message));
    checked(words, worktreePath);
}

} // namespace corvanta
