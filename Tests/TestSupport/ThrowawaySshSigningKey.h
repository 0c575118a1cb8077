#pragma once

// A passphrase-less ssh key that git signs commits with (gpg.format=ssh), with an allowed-signers file
// that trusts it, so that signed and unsigned commits can be told apart offline and without an agent.

#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace corvanta::testing {

class ThrowawaySshSigningKey {
public:
    ThrowawaySshSigningKey() {
        auto made = runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "signer", "-f", key()},
                               folder_.string());
        if (made.status != 0)
            throw std::runtime_error("ssh-keygen could not make a key: " + made.errors);
        auto publicKey = readFile(key() + ".pub");
        writeFile(folder_ / "allowed_signers", "* namespaces=\"git\" " + publicKey);
    }

    // Makes `repository` sign with this key, and the account trust its signatures: which keys are
    // trusted is the account's own configuration (GIT_CONFIG_GLOBAL, a file of the test's own), never
    // a repository's.
    void configure(const std::string& repository) const {
        git(repository, {"config", "gpg.format", "ssh"});
        git(repository, {"config", "user.signingkey", key()});
        const char* global = getenv("GIT_CONFIG_GLOBAL");
        if (!global || std::string(global) == "/dev/null")
            throw std::runtime_error(
                "an ssh signing key needs a global git configuration file of the test's own");
        git(repository,
            {"config", "--file", global, "gpg.ssh.allowedSignersFile", folder_ / "allowed_signers"});
    }

private:
    std::string key() const { return folder_ / "signing-key"; }

    TemporaryDirectory folder_;
};

} // namespace corvanta::testing
