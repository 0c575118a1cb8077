#pragma once

// A passphrase-less ed25519 signing key in a GNUPGHOME of its own, for tests that sign commits. The
// key ring lives in a temporary folder named by GNUPGHOME while the value lives; the user's own keys
// are never seen. Its agent is stopped and the folder removed afterwards.

#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace corvanta::testing {

class ThrowawaySigningKey {
public:
    explicit ThrowawaySigningKey(const std::string& email = "signer@example.com") {
        home_ = folder_ / "gnupg";
        ::mkdir(home_.c_str(), 0700);
        const char* previous = getenv("GNUPGHOME");
        previous_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("GNUPGHOME", home_.c_str(), 1);
        auto made = gpg({"--quick-gen-key", "Test Signer <" + email + ">", "ed25519", "sign", "never"});
        if (made.status != 0)
            throw std::runtime_error("gpg could not make a key: " + made.errors);
        auto listed = gpg({"--list-keys", "--with-colons"});
        auto start = listed.output.find("\nfpr:");
        if (start == std::string::npos)
            throw std::runtime_error("gpg listed no key");
        auto line = listed.output.substr(start + 1, listed.output.find('\n', start + 1) - start - 1);
        // The fingerprint is the tenth field of the "fpr" record.
        std::size_t field = 0, position = 0;
        while (field < 9 && position != std::string::npos) {
            position = line.find(':', position);
            if (position != std::string::npos)
                ++position;
            ++field;
        }
        fingerprint_ = line.substr(position, line.find(':', position) - position);
    }
    ~ThrowawaySigningKey() {
        runCommand({"gpgconf", "--kill", "gpg-agent"}, folder_.string());
        // The agent removes its sockets while it shuts down, racing a removal of the key ring: an
        // entry that vanishes under it makes the removal give up, so it is simply tried again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::error_code error;
            std::filesystem::remove_all(home_, error);
            if (!error)
                break;
        }
        if (previous_)
            setenv("GNUPGHOME", previous_->c_str(), 1);
        else
            unsetenv("GNUPGHOME");
    }
    ThrowawaySigningKey(const ThrowawaySigningKey&) = delete;
    ThrowawaySigningKey& operator=(const ThrowawaySigningKey&) = delete;

    const std::string& fingerprint() const { return fingerprint_; }

    // Lowers the key's owner trust from ultimate, so that its good signatures verify with unknown
    // validity.
    void makeValidityUnknown() const {
        auto trustFile = folder_ / "ownertrust";
        writeFile(trustFile, fingerprint_ + ":2:\n");
        gpg({"--import-ownertrust", trustFile});
    }

    // Makes `repository` sign with this key, through the account's own signer ("gpg").
    void configure(const std::string& repository) const {
        git(repository, {"config", "user.signingkey", fingerprint_});
    }

private:
    CommandResult gpg(std::vector<std::string> words) const {
        words.insert(words.begin(), {"gpg", "--batch", "--passphrase", ""});
        return runCommand(words, folder_.string());
    }

    TemporaryDirectory folder_;
    std::string home_;
    std::string fingerprint_;
    std::optional<std::string> previous_;
};

} // namespace corvanta::testing
