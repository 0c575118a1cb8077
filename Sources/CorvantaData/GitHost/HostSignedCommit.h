#pragma once

// The user's commits and amends, signed with the user's own key while git runs as the sandbox
// account: that account stages and writes the tree and the object (usercommit), and this account's
// signer signs only the bytes of the commit, in a private folder of its own. No git of this account runs in
// the repository, and nothing of the repository's configuration (which the agent writes) picks the key,
// format or program.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/UserCommit.h"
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

// The user's commits signed by `signer`, under `identity`: the one git names for the account, as for
// the commits it does not sign; the signer runs through the client's runner in this account's home,
// within its local time limit.
usercommit::Maker signingMaker(const GitClient& git, AccountGitIdentity identity, const Signer& signer);

// `text` with `signature` as its "gpgsig" header after the other headers, every line of the
// signature after the first led by one space.
std::string withSignature(std::string_view text, std::string_view signature);

// The detached, armored signature of `payload`, made by the signer's program as git would run it,
// through `runner` in this account's home folder, past which it is stopped (TimeLimitError). Throws
// SessionServiceError with what the signer said when it made no signature.
std::string sign(ProcessRunner& runner, const Signer& signer, std::string_view payload,
                 std::chrono::milliseconds timeLimit);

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
