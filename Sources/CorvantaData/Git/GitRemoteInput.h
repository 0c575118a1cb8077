#pragma once

// Checks on remote URLs from outside (GitHub answers, the configuration) before they become git
// arguments, alongside the checks on names and refs in GitInput.h, and what git does with remotes on
// this machine.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::gitremoteinput {

// A URL or scp-style address that git cannot read as an option: not empty, no leading "-", no
// control characters.
bool isValidURL(std::string_view url);
// A remote as push and fetch accept it: a valid remote name, or a valid URL.
bool isValidRemote(std::string_view remote);

// The same checks, throwing GitInputError with a message for the user.
void requireURL(std::string_view url);
void requireRemote(std::string_view remote);

// Remotes that git reaches through its local transport. For those git starts the remote side's pack
// program itself, as the host account, in the other repository, with that repository's hooks and
// configuration, and without the "-c" overrides of the command that started it.

// Whether git reaches `url` as a repository on this machine: a "file://" URL or a plain path, read
// as git reads it (GitRemoteAddress).
bool isLocal(std::string_view url);

// The folder a local URL names, as git's pack program opens it: "file://" percent-decoded and its
// host dropped, "~" and "~user" expanded, a relative path taken from `directory`.
std::string localPath(std::string_view url, const std::string& directory);

// The repositories a pack program started for `path` could enter, as git tries them: the folder
// with "/.git", the folder itself, with ".git/.git" and with ".git" added, the existing ones of them,
// a ".git" file followed.
std::vector<std::string> localRepositories(const std::string& path);

// Where agents can change what git runs: the shared workspace, the sandbox account's home, and that
// account (by its login name), whose every writable folder counts too. Empty parts are not known.
struct AgentFolders {
    std::string workspace;
    std::string sandboxHome;
    std::string sandboxAccount;

    bool operator==(const AgentFolders&) const = default;
};

// Why git must not reach `url` with the user's account, in the user's words; none when it may. Only
// https, ssh and folders on this machine are reached; a folder (a relative one taken from
// `directory`) is refused where agents could make git run their programs there as the user: in the
// shared workspace or the sandbox home, as written or with links resolved, or anywhere the sandbox
// account can write (the folder, a folder above it, a link on the way, or the repository's settings).
std::optional<std::string> refusal(std::string_view url, const std::string& directory,
                                   const AgentFolders& agents);

// The pack program ("receive-pack" or "upload-pack") as a shell command that runs it with the
// command prefix's overrides, each word quoted for the shell.
std::string packProgram(const std::vector<std::string>& prefix, const std::string& program);

} // namespace corvanta::gitremoteinput
