#pragma once

// Remotes that git reaches through its local transport. For those git starts the remote side's pack
// program itself, as the host account, in the other repository, with that repository's hooks and
// configuration, and without the "-c" overrides of the command that started it.

#include <string>
#include <string_view>
#include <vector>

namespace corvanta::gitlocaltransport {

// Whether git reaches `url` as a repository on this machine: a "file://" URL, or a path (neither a
// "scheme://" URL, nor a "helper::address", nor an scp-like "host:path" with a colon before the
// first slash). A "file:" start in any case counts, to err on the safe side.
bool isLocal(std::string_view url);

// The folder a local URL names: "file://" and any host dropped, "~" and "~user" expanded, a
// relative path taken from `directory`.
std::string path(std::string_view url, const std::string& directory);

// The repositories a pack program started for `path` could enter, as git tries them: the folder
// itself and the folder with ".git" added, the existing ones of them, a ".git" file followed.
std::vector<std::string> repositories(const std::string& path);

// The pack program ("receive-pack" or "upload-pack") as a shell command that runs it with the
// command prefix's overrides, each word quoted for the shell.
std::string packProgram(const std::vector<std::string>& prefix, const std::string& program);

// For a network command (`words`, run in `directory` after `prefix`) whose remote git reaches on
// this machine: refuses with RepositoryConfigCheck::Refused when that repository's configuration
// names a program, and makes the pack program git starts there run with the prefix's overrides (no
// hooks), adding to `prefix` or `words`.
void guardRemoteCommand(std::vector<std::string>& prefix, std::vector<std::string>& words,
                        const std::string& directory);

} // namespace corvanta::gitlocaltransport
