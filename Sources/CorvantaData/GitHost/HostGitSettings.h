#pragma once

#include "CorvantaData/Git/GitConfigEntry.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta {

// The program settings of git that the host account itself chose, in its system and global
// configuration. Every git the application runs gets them as fixed "-c" overrides, so that a
// repository's own configuration (which agents can write) never picks the program: signing still
// goes through the user's own signer, credentials through the user's own helpers.
struct HostGitSettings {
    std::string gpgProgram = "gpg";
    std::string x509Program = "gpgsm";
    std::string sshProgram = "ssh-keygen";
    // Git has no neutral value for it: without the host's own, a repository's is refused instead.
    std::optional<std::string> sshDefaultKeyCommand;
    // Empty: no password program, git fails where it would ask.
    std::string askPass;
    // "credential.helper" and "credential.<url>.helper" entries (key, value) in the order git reads
    // them; an empty value clears the helpers before it, as in git.
    std::vector<std::pair<std::string, std::string>> credentialHelpers;
    // "user.name" and "user.email", where set: not overrides (a repository of the user's own may name
    // another author). The signed commits name them; the others, AccountGitIdentity.
    std::optional<std::string> name;
    std::optional<std::string> email;
    // "commit.gpgSign", "gpg.format" and "user.signingKey": whether, how and with which key the
    // commits the user makes are signed. The signing runs as this account (HostSignedCommit).
    bool signsCommits = false;
    std::string signingFormat = "openpgp";
    std::optional<std::string> signingKey;
    // "gpg.ssh.allowedSignersFile": whose ssh signatures this account trusts (HostSignatureCheck).
    std::optional<std::string> sshAllowedSigners;

    bool operator==(const HostGitSettings&) const = default;

    // The settings of the "system" and "global" entries of a listing; later entries win as in git.
    // `askPassFallback` (the account's SSH_ASKPASS) serves when the configuration names none.
    static HostGitSettings from(const std::vector<GitConfigEntry>& entries,
                                const std::string& askPassFallback = {});

    // The "-c" pairs: the signing programs, the password program, no editor, and the credential
    // helpers cleared and then the host's own again.
    std::vector<std::string> overrides() const;

    // The "-c" pairs of every run that may use the user's credentials, and of the pack program such a
    // run starts in a repository on this machine: git goes only over https, ssh or to a folder, follows
    // no redirect (which would take the credentials to another repository or host), and runs no
    // program that the other repository's settings name.
    static const std::vector<std::string>& credentialedPins();

    // The settings of the running account, read with git (through `basePrefix`) and kept until one of
    // the system or global configuration files changes. A read that runs past `timeLimit` (a named
    // pipe the global configuration includes) is stopped and throws TimeLimitError: every git would
    // wait there as well.
    static HostGitSettings current(const std::vector<std::string>& basePrefix,
                                   std::chrono::milliseconds timeLimit = std::chrono::minutes(5));
};

} // namespace corvanta
