#include "CorvantaData/Git/UserCommit.h"

#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/GitHost/HostSignedCommit.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

#include <cstdio>
#include <ctime>

namespace corvanta::usercommit {

namespace {

// Git's white space: a vertical tab or form feed is text to it.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What git trims off both ends of a name or address.
bool isCrud(unsigned char c) {
    return c <= 32 || c == '.' || c == ',' || c == ':' || c == ';' || c == '<' || c == '>' || c == '"' ||
           c == '\\' || c == '\'';
}

constexpr const char* amendReflog = "commit (amend)";

std::optional<std::string> currentHead(const GitClient& git, const std::string& worktreePath) {
    auto read = git.git({"rev-parse", "-q", "--verify", "HEAD^{commit}"}, worktreePath);
    if (!read.succeeded())
        return std::nullopt;
    return gitanswer::objectID(read.standardOutput, "the commit HEAD names");
}

// The branch HEAD names ("refs/heads/main"); none when HEAD is detached. Read before the commit it
// names, the branch is what the commit moves, whatever HEAD names by then.
std::optional<std::string> headBranch(const GitClient& git, const std::string& worktreePath) {
    auto read = git.git({"symbolic-ref", "-q", "HEAD"}, worktreePath);
    if (read.status == 1)
        return std::nullopt;
    if (!read.succeeded())
        throw CommandError(GitClient::commandText({"symbolic-ref", "-q", "HEAD"}), std::move(read));
    return gitanswer::refName(read.standardOutput, "the branch HEAD names");
}

// The commit `ref` names now; none when it names none.
std::optional<std::string> refCommit(const GitClient& git, const std::string& worktreePath,
                                     const std::string& ref) {
    auto read = git.git({"rev-parse", "-q", "--verify", ref + "^{commit}"}, worktreePath);
    if (!read.succeeded())
        return std::nullopt;
    return gitanswer::objectID(read.standardOutput, "the commit the branch names");
}

void requireNoMerge(const GitClient& git, const std::string& worktreePath) {
    // A commit made now would drop the merge's other parents.
    if (git.git({"rev-parse", "-q", "--verify", "MERGE_HEAD"}, worktreePath).succeeded())
        throw SessionServiceError("A merge is in progress in this worktree: conclude or abort it before "
                                  "committing from the review.");
}

// The tree of what is to be committed: the worktree's index, or the caller's (`indexFile`), or, with
// `onlyPaths`, `base` with the named files as they are now, in an index of its own, so that what
// else is staged stays out of the commit and staged.
std::string treeToCommit(const GitClient& git, const std::string& worktreePath,
                         const GitClient::ScratchFolder& scratch, const std::optional<std::string>& base,
                         const std::optional<std::vector<std::string>>& onlyPaths,
                         const std::optional<std::string>& indexFile) {
    GitClient::Environment index;
    if (indexFile)
        index = {{"GIT_INDEX_FILE", *indexFile}};
    if (onlyPaths) {
        index = {{"GIT_INDEX_FILE", scratch.path() + "/index"}, {"GIT_LITERAL_PATHSPECS", "1"}};
        git.checked(base ? std::vector<std::string>{"read-tree", *base}
                         : std::vector<std::string>{"read-tree", "--empty"},
                    worktreePath, index);
        git.stage({}, *onlyPaths, worktreePath, index);
    }
    return gitanswer::objectID(git.checked({"write-tree"}, worktreePath, index), "the tree to commit");
}

// What HEAD moving away from the commit that was read means to the caller.
enum class Moved { committing, amending, reviewed };

// Stores the commit `text` as the maker seals it and moves `branch` (HEAD itself when detached) to it
// from `head`, which it must still be; `reflog` is git's reflog word for the kind of commit.
void store(const GitClient& git, const Maker& maker, const std::string& worktreePath,
           const GitClient::ScratchFolder& scratch, const std::string& text,
           const std::optional<std::string>& branch, const std::optional<std::string>& head,
           const std::string& reflog, Moved moved) {
    auto file = scratch.write("commit", maker.seal ? maker.seal(text) : text);
    auto id = gitanswer::objectID(
        git.checked({"hash-object", "-t", "commit", "-w", "--no-filters", "--", file}, worktreePath),
        "the commit");
    auto message = text.substr(text.find("\n\n") + 2);
    auto subject = message.substr(0, message.find('\n'));
    // The branch is named, never reached through HEAD: HEAD pointed elsewhere meanwhile (the agent's
    // "git symbolic-ref HEAD refs/heads/side") does not choose where the user's commit lands.
    const std::string ref = branch.value_or("HEAD");
    std::vector<std::string> words{"update-ref", "-m", reflog + ": " + subject};
    if (!branch)
        words.emplace_back("--no-deref");
    words.insert(words.end(), {ref, id, head.value_or("")});
    try {
        git.checked(words, worktreePath);
    } catch (const CommandError&) {
        if (refCommit(git, worktreePath, ref) == head)
            throw;
        if (moved == Moved::reviewed)
            throw GitClient::ReviewedFilesChanged();
        if (moved == Moved::amending)
            throw GitClient::CommitChanged();
        throw SessionServiceError("The branch moved while the commit was being made, so nothing was "
                                  "committed: look at the changes again and commit once more.");
    }
}

// The parents, author line and raw message of `commit`, from its object.
struct CommitParts {
    std::vector<std::string> parents;
    std::string author;
    std::string message;
};

CommitParts commitParts(const GitClient& git, const std::string& worktreePath, const std::string& commit) {
    auto text = commitObject(git, worktreePath, commit,
                             "The last commit's text is not UTF-8, so it cannot be amended from here.");
    auto headersEnd = text.find("\n\n");
    CommitParts parts;
    parts.message = headersEnd == std::string::npos ? std::string() : text.substr(headersEnd + 2);
    for (const auto& line : GitClient::lines(text.substr(0, headersEnd))) {
        if (line.starts_with("parent "))
            parts.parents.push_back(gitanswer::objectID(line.substr(7), "a parent of the last commit"));
        else if (line.starts_with("author "))
            parts.author = line.substr(7);
    }
    if (parts.author.empty())
        throw SessionServiceError("Cannot read the last commit's author to amend it.");
    return parts;
}

// The identity git names for this account's commits, asked where git would name it: outside any
// repository when git runs in the worktree as the sandbox account (its settings are the agent's),
// else in the worktree as git's own commit would.
AccountGitIdentity usersIdentity(const GitClient& git, const std::string& worktreePath) {
    std::string refusal;
    auto identity =
        accountGitIdentity(git, &refusal, git.runsInSandbox(worktreePath) ? std::string("/") : worktreePath);
    if (!identity)
        throw CommandError("git var GIT_AUTHOR_IDENT", ProcessResult{128, "", refusal, false});
    return *identity;
}

} // namespace

std::string cleanedMessage(std::string_view message) {
    // Text after a NUL never reached git through its command line either.
    message = message.substr(0, message.find('\0'));
    std::string cleaned;
    bool blankBefore = false;
    std::size_t start = 0;
    while (start < message.size()) {
        auto end = message.find('\n', start);
        if (end == std::string_view::npos)
            end = message.size();
        auto line = message.substr(start, end - start);
        while (!line.empty() && isSpace(line.back()))
            line.remove_suffix(1);
        start = end + 1;
        if (line.empty()) {
            blankBefore = true;
            continue;
        }
        if (blankBefore && !cleaned.empty())
            cleaned += '\n';
        blankBefore = false;
        cleaned += line;
        cleaned += '\n';
    }
    return cleaned;
}

std::string identityPart(std::string_view text) {
    while (!text.empty() && isCrud(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isCrud(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    std::string part;
    for (char c : text)
        if (c != '<' && c != '>' && c != '\n' && c != '\0')
            part += c;
    return part;
}

std::string identityLine(const std::string& name, const std::string& email,
                         std::chrono::system_clock::time_point when) {
    auto seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    long offset = local.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char zone[8];
    std::snprintf(zone, sizeof zone, "%c%02ld%02ld", sign, offset / 3600 % 100, offset % 3600 / 60);
    return identityPart(name) + " <" + identityPart(email) + "> " +
           std::to_string(static_cast<long long>(seconds)) + " " + zone;
}

std::string commitText(const std::string& tree, const std::vector<std::string>& parents,
                       const std::string& author, const std::string& committer, const std::string& message) {
    std::string text = "tree " + tree + "\n";
    for (const auto& parent : parents)
        text += "parent " + parent + "\n";
    text += "author " + author + "\n";
    text += "committer " + committer + "\n";
    text += "\n";
    text += message;
    return text;
}

std::string commitObject(const GitClient& git, const std::string& worktreePath, const std::string& commit,
                         const char* refusal) {
    auto result = git.git({"cat-file", "commit", commit}, worktreePath);
    if (!result.succeeded())
        throw CommandError(GitClient::commandText({"cat-file", "commit", commit}), std::move(result));
    if (result.standardOutputReplaced)
        throw SessionServiceError(refusal);
    // The bytes go into a commit of the user's, perhaps signed: they must be the commit asked for.
    gitanswer::requireObject("commit", result.standardOutput, commit, "commit " + commit);
    return std::move(result.standardOutput);
}

Maker usersMaker(const GitClient& git, const std::string& worktreePath) {
    // Signed or not, a commit carries the identity git names: the environment's before the settings'.
    auto signing = hostsignedcommit::hostSigning(git.timeLimits.local);
    auto identity = usersIdentity(git, worktreePath);
    if (signing)
        return hostsignedcommit::signingMaker(git, std::move(identity), signing->signer);
    return {std::move(identity), nullptr};
}

void commit(const GitClient& git, const Maker& maker, const std::string& worktreePath,
            const std::optional<std::vector<std::string>>& onlyPaths, const std::string& message,
            const std::optional<GitClient::ReviewedFiles>& reviewed) {
    auto text = cleanedMessage(message);
    if (text.empty())
        throw SessionServiceError("Aborting commit due to empty commit message.");
    requireNoMerge(git, worktreePath);

    auto scratch = git.scratchFolder(worktreePath, "corvanta-commit-");
    auto branch = headBranch(git, worktreePath);
    auto parent = currentHead(git, worktreePath);
    auto tree = treeToCommit(git, worktreePath, *scratch, parent, onlyPaths, std::nullopt);
    // The tree checked is the tree committed: whatever the agent writes into the index from here on
    // reaches no commit of the user's.
    if (reviewed)
        git.requireReviewed(worktreePath, *reviewed, parent, branch, tree, onlyPaths);
    if (parent && tree == gitanswer::objectID(git.checked({"rev-parse", *parent + "^{tree}"}, worktreePath),
                                              "the last commit's tree"))
        throw SessionServiceError("Nothing to commit: the last commit already holds these changes.");

    auto now = std::chrono::system_clock::now();
    const auto& identity = maker.identity;
    std::vector<std::string> parents;
    if (parent)
        parents.push_back(*parent);
    store(git, maker, worktreePath, *scratch,
          commitText(tree, parents, identityLine(identity.authorName, identity.authorEmail, now),
                     identityLine(identity.committerName, identity.committerEmail, now), text),
          branch, parent, parent ? "commit" : "commit (initial)",
          reviewed ? Moved::reviewed : Moved::committing);
}

void amend(const GitClient& git, const Maker& maker, const std::string& worktreePath,
           const AmendedContent& content, const std::optional<std::string>& message) {
    requireNoMerge(git, worktreePath);
    auto branch = headBranch(git, worktreePath);
    auto head = currentHead(git, worktreePath);
    if (content.expectedHead && head != content.expectedHead)
        throw GitClient::CommitChanged();
    if (!head)
        throw SessionServiceError("There is no commit here yet to amend.");
    auto parts = commitParts(git, worktreePath, *head);
    auto text = cleanedMessage(message ? *message : parts.message);
    if (text.empty())
        throw SessionServiceError("Aborting commit due to empty commit message.");

    auto scratch = git.scratchFolder(worktreePath, "corvanta-amend-");
    auto tree = treeToCommit(git, worktreePath, *scratch, head, content.onlyPaths, content.indexFile);
    if (content.reviewed)
        git.requireReviewed(worktreePath, *content.reviewed, head, branch, tree, content.onlyPaths);
    const auto& identity = maker.identity;
    auto committer =
        identityLine(identity.committerName, identity.committerEmail, std::chrono::system_clock::now());
    store(git, maker, worktreePath, *scratch, commitText(tree, parts.parents, parts.author, committer, text),
          branch, head, amendReflog, content.reviewed ? Moved::reviewed : Moved::amending);
}

} // namespace corvanta::usercommit
