#pragma once

// Whether commits carry a good signature, judged by this account's own verifier, keys and trusted
// signers. Where git runs as the sandbox account, its verdict would come from that account's key ring
// and the repository's settings, which the agent writes: the sandbox account only hands over the
// commit objects, and this account checks them outside the workspace.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHost/HostGitSettings.h"
#include "CorvantaData/Processes/ProcessRunner.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::hostsignaturecheck {

// A commit's signature and the bytes it signs (the commit without its signature headers).
struct SignedParts {
    std::string signature;
    std::string payload;

    bool operator==(const SignedParts&) const = default;
};

// None for a commit that carries no "gpgsig" header.
std::optional<SignedParts> signedParts(std::string_view commit);

// Whether the signature is good as git's "%G?" would answer "G" or "U" with this account's settings:
// OpenPGP and X.509 by their program's GOODSIG, ssh by a principal of the allowed signers file that
// verifies it. Never throws; a verifier that cannot run or runs past `timeLimit` answers false.
bool isGood(ProcessRunner& runner, const HostGitSettings& host, const SignedParts& parts,
            std::chrono::milliseconds timeLimit);

// Whether each of `commits` (ids or checked revisions) in the repository at `worktreePath` carries a good
// signature; true for none. Never throws.
bool allGood(const GitClient& git, const std::string& worktreePath, const std::vector<std::string>& commits);

} // namespace corvanta::hostsignaturecheck
