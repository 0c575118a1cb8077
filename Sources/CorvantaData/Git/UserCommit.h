#pragma once

// The user's commits and amends, written as git objects: the tree is staged and checked once, the
// commit object is made of that tree and the parents read with it, and HEAD moves to it only from the
// commit that was read (a compare and swap). Whatever the agent commits, stages or writes meanwhile
// reaches no commit of the user's. Git runs where the client runs it (the sandbox account's server in
// the shared workspace), and no program git's commit would start (hooks, a signer) runs there.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHost/AccountGitIdentity.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::usercommit {

// The message as "git commit -m" keeps it: white space off the end of every line, blank lines
// dropped at both ends and runs of them made one, and a line end after the last line. Empty when
// nothing is left.
std::string cleanedMessage(std::string_view message);

// A name or address as git writes it into a commit: git's crud off both ends, and nothing that could
// end the field or the line.
std::string identityPart(std::string_view text);

// "Name <address> <seconds since 1970> <+hhmm>", with this machine's offset at that time.
std::string identityLine(const std::string& name, const std::string& email,
                         std::chrono::system_clock::time_point when);

// The commit object's text: tree, parents (none for a first commit), author, committer, a blank
// line and `message` (already cleaned).
std::string commitText(const std::string& tree, const std::vector<std::string>& parents,
                       const std::string& author, const std::string& committer, const std::string& message);

// The text of the commit object `commit`, checked to be that commit's; `refusal` (SessionServiceError)
// when its bytes are not UTF-8, since the runner reads text and such a commit would not be kept as it is.
std::string commitObject(const GitClient& git, const std::string& worktreePath, const std::string& commit,
                         const char* refusal);

// Who the user's commits are by, and what is stored for a commit's text: the text signed by the
// user's signer, or the text itself.
struct Maker {
    AccountGitIdentity identity;
    std::function<std::string(const std::string& text)> seal;
};

// The user's own, under the identity the account's git names (in the worktree itself when git runs
// there as this account): signed by the signer the account's settings ask for, or unsigned when they
// ask for none. Throws as hostsignedcommit::hostSigning does, and
// CommandError with git's reason when git names no identity.
Maker usersMaker(const GitClient& git, const std::string& worktreePath);

// Commits what the worktree's index holds (or, with `onlyPaths`, the last commit with those files
// of the worktree as they are now, leaving everything else staged where it is) with `message`, as
// "git commit -m" would. The branch moves only from the commit it was read at: a commit that appeared
// there meanwhile is never overwritten, and nothing is committed. With `reviewed`, the tree committed
// must hold the files a review read (GitClient::requireReviewed), and HEAD must still be the commit
// it read; GitClient::ReviewedFilesChanged otherwise.
void commit(const GitClient& git, const Maker& maker, const std::string& worktreePath,
            const std::optional<std::vector<std::string>>& onlyPaths, const std::string& message,
            const std::optional<GitClient::ReviewedFiles>& reviewed = std::nullopt);

// What an amend puts in place of the last commit's content.
struct AmendedContent {
    // The files a review read, which the tree committed must hold (GitClient::requireReviewed).
    std::optional<GitClient::ReviewedFiles> reviewed;
    // Without paths or an index: what the worktree's index holds.
    std::optional<std::vector<std::string>> onlyPaths;
    // An index of the caller's own (a private one it built) instead of the worktree's.
    std::optional<std::string> indexFile;
    // The commit that must still be HEAD.
    std::optional<std::string> expectedHead;
};

// Replaces the last commit as "git commit --amend" would: its parents and author stay, the committer
// is the user now, the message is `message` (none: the commit's own), cleaned. HEAD moves only from
// the commit that was read, as with commit(); GitClient::CommitChanged (ReviewedFilesChanged with
// `reviewed`) otherwise.
void amend(const GitClient& git, const Maker& maker, const std::string& worktreePath,
           const AmendedContent& content, const std::optional<std::string>& message);

} // namespace corvanta::usercommit
