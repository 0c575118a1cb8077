#pragma once

// A passphrase-less ssh key that git signs commits with (gpg.format=ssh), with an allowed-signers file
// that trusts it, so that signed and unsigned commits can be told apart offline and without an agent.

#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"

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

    // Makes `repository` sign with this key and trust its signatures.
    void configure(const std::string& repository) const {
        git(repository, {"config", "gpg.format", "ssh"});
        git(repository, {"config", "user.signingkey", key()});
        git(repository, {"config", "gpg.ssh.allowedSignersFile", folder_ / "allowed_signers"});
    }

private:
    std::string key() const { return folder_ / "signing-key"; }

    TemporaryDirectory folder_;
};

} // namespace corvanta::testing
