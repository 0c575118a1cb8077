#pragma once

// The user's commits and amends, signed with the user's own key while git runs as the sandbox
// account: that account stages and writes the tree and the object, and this account's signer signs
// only the bytes of the commit, in a private folder of its own. No git of this account runs in the
// repository, and nothing of the repository's configuration (which the agent writes) picks the key, format or
// program.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHost/HostGitSettings.h"
#include "CorvantaData/Processes/ProcessRunner.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::hostsignedcommit {

// How the account's own settings ask commits to be signed.
struct Signer {
    // "openpgp", "x509" or "ssh".
    std::string format;
    // The program git runs for the format (gpg.program, gpg.x509.program, gpg.ssh.program).
    std::string program;
    // The key to sign with: user.signingKey, or for openpgp and x509 the committer ("Name <address>");
    // empty for ssh when `keyCommand` gives it.
    std::string key;
    // gpg.ssh.defaultKeyCommand, for ssh without a key: the first line it prints is the public key.
    std::string keyCommand;

    bool operator==(const Signer&) const = default;
};

// This account's home folder, where its signers run; "/" when HOME names no folder.
std::string homeFolder();

// The signer `host` asks for; none when its settings do not ask to sign. Throws SessionServiceError
// for settings a commit cannot be signed with: an unknown format, ssh with neither a key nor a
// command that gives one, no name or address of the user's own.
std::optional<Signer> signer(const HostGitSettings& host);

// The signer "git commit -S" takes from `host`, whether or not its settings sign every commit.
// Throws as signer() does.
Signer askedSigner(const HostGitSettings& host);

// The account's own settings (HostGitSettings::current, read within `timeLimit`) with the signer
// they ask for; none when they do not ask to sign. Throws as signer() does, and TimeLimitError.
struct HostSigning {
    HostGitSettings host;
    Signer signer;
};
std::optional<HostSigning> hostSigning(std::chrono::milliseconds timeLimit);
// The same with the signer "-S" asks for: for work that must be signed whatever the settings say.
HostSigning askedHostSigning(std::chrono::milliseconds timeLimit);

// The message as "git commit -m" keeps it: white space off the end of every line, blank lines
// dropped at both ends and runs of them made one, and a line end after the last line. Empty when
// nothing is left.
std::string cleanedMessage(std::string_view message);

// "Name <address> <seconds since 1970> <+hhmm>", with this machine's offset at that time.
std::string identityLine(const std::string& name, const std::string& email,
                         std::chrono::system_clock::time_point when);

// The commit object's text: tree, parents (none for a first commit), author, committer, a blank
// line and `message` (already cleaned).
std::string commitText(const std::string& tree, const std::vector<std::string>& parents,
                       const std::string& author, const std::string& committer, const std::string& message);

// `text` with `signature` as its "gpgsig" header after the other headers, every line of the
// signature after the first led by one space.
std::string withSignature(std::string_view text, std::string_view signature);

// The detached, armored signature of `payload`, made by the signer's program as git would run it,
// through `runner` in this account's home folder, past which it is stopped (TimeLimitError). Throws
// SessionServiceError with what the signer said when it made no signature.
std::string sign(ProcessRunner& runner, const Signer& signer, std::string_view payload,
                 std::chrono::milliseconds timeLimit);

// Commits what the worktree's index holds (or, with `onlyPaths`, the last commit with those files
// of the worktree as they are now, leaving everything else staged where it is) with `message`, as
// "git commit -m" would, under the user's name and address and signed by `signer`. The branch moves
// only from the commit it was read at: a commit that appeared there in the meantime is never
// overwritten, and the run fails instead. Nothing moves when the signer fails. With `reviewed`, the
// tree signed must hold the files a review read (GitClient::requireReviewed).
void commit(const GitClient& git, const HostGitSettings& host, const Signer& signer,
            const std::string& worktreePath, const std::optional<std::vector<std::string>>& onlyPaths,
            const std::string& message,
            const std::optional<GitClient::ReviewedFiles>& reviewed = std::nullopt);

// What an amend puts in place of the last commit's content.
struct AmendedContent {
    // The files a review read, which the tree signed must hold (GitClient::requireReviewed).
    std::optional<GitClient::ReviewedFiles> reviewed;
    // Without paths or an index: what the worktree's index holds.
    std::optional<std::vector<std::string>> onlyPaths;
    // An index of the caller's own (a private one it built) instead of the worktree's.
    std::optional<std::string> indexFile;
    // The commit that must still be HEAD.
    std::optional<std::string> expectedHead;
};

// Replaces the last commit as "git commit --amend" would, signed by `signer`: its parents and author
// stay, the committer is the user now, the message is `message` (none: the commit's own), cleaned.
// HEAD moves only from the commit that was read, as with commit().
void amend(const GitClient& git, const HostGitSettings& host, const Signer& signer,
           const std::string& worktreePath, const AmendedContent& content,
           const std::optional<std::string>& message);

// A commit object's header fields in order, each a header line with the lines that continue it (led
// by a space), line ends kept; and the rest, from the blank line that ends them.
struct CommitFields {
    std::vector<std::string_view> headers;
    std::string_view rest;
};
CommitFields commitFields(std::string_view commit);

// Whether a header field is a signature ("gpgsig", or "gpgsig-sha256" of the other hash).
bool isSignatureField(std::string_view field);

// `commit`'s text with `parents` and `committer` in place of its own and no signature: the same
// tree, author, other headers and message, byte for byte.
std::string replacedCommitText(std::string_view commit, const std::vector<std::string>& parents,
                               const std::string& committer);

// Signs anew each commit of the line from `base` (exclusive) up to `tip`, as a rebase leaves it,
// with the user as committer now, and moves `branch` from `tip` to the signed line. Nothing moves
// when a signer fails, a commit is not on a single line, or the branch moved from `tip` meanwhile.
void signLine(const GitClient& git, const HostGitSettings& host, const Signer& signer,
              const std::string& worktreePath, const std::string& branch, const std::string& base,
              const std::string& tip);

} // namespace corvanta::hostsignedcommit
