#pragma once

#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Deletes files the host user may not remove by running "rm" as the sandbox user, and decides which
// paths may be deleted at all. Agents write the shared workspace, so a path is judged both as written
// and with its folders' links resolved: a planted link never leads a removal out of bounds.
struct SandboxRemoval {
    static constexpr std::string_view purpose = "corvanta-delete";
    // Folders of a home that a removal never touches.
    static const std::vector<std::string>& guardedFolders();

    std::shared_ptr<ProcessRunner> processes;
    SandvaultLauncher launcher; // of the host user
    // How long one command as the sandbox user may take before it and what it started are stopped
    // and it throws TimeLimitError. Removing a worktree with a large dependency tree on a slow disk
    // takes minutes; half an hour ends a hang without failing such a removal.
    std::chrono::milliseconds timeLimit = std::chrono::minutes(30);

    // Runs `remove` (the "rm" words, e.g. "rm -rf") on the path quoted for the shell, as the sandbox
    // user, starting in the sandbox tool's shared workspace; the runner's error when it cannot be
    // started, TimeLimitError naming the words when it runs past the time limit.
    ProcessResult run(std::string_view remove, const std::string& path) const;
    // Runs a shell line as the sandbox user under the purpose name `role`, within the time limit;
    // `operation` names it in a TimeLimitError.
    ProcessResult runAsSandboxUser(const std::string& payload, const std::string& role,
                                   const std::string& operation) const;

    // Why the folder may not be deleted; none when it lies strictly below one of `roots` and is no
    // home (of `homes`), no guarded folder of one, and holds none of them or of the roots.
    static std::optional<std::string> folderRefusal(const std::string& path,
                                                    const std::vector<std::string>& roots,
                                                    const std::vector<std::string>& homes);
    // The same judgement of the path as it is written, its links not resolved: for a removal that
    // walks to it without following a link, which finds out about links itself.
    static std::optional<std::string> writtenRefusal(const std::string& path,
                                                     const std::vector<std::string>& roots,
                                                     const std::vector<std::string>& homes);
    // Why the file is no conversation transcript of the sandbox home: only a ".jsonl" file below its
    // ".claude/projects" or ".codex/sessions" qualifies.
    static std::optional<std::string> transcriptRefusal(const std::string& path,
                                                        const std::string& sandboxHome);

    // An absolute path with no empty, "." or ".." component and no trailing "/" (and not "/").
    static bool isNormalAbsolute(std::string_view path);
    static bool isStrictlyBelow(std::string_view path, std::string_view root);
    // The path with its parent's links resolved (the last component is kept as it is); the path
    // itself when the parent cannot be resolved.
    static std::string resolvedParent(const std::string& path);
};

} // namespace corvanta
