#pragma once

#include "CorvantaData/Git/GitConfigEntry.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/Processes/ProcessResult.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanta {

// The look at a repository's own configuration that comes before every git the host account runs
// there. Agents can write ".git/config" and the worktree configuration, and git takes much from there:
// programs to run (filters, drivers, pack programs), files to read or write (includes, cookie jars,
// attribute files), proxies and TLS checks, a working tree elsewhere. The repository's own scopes may
// hold only settings known to be harmless (RepositoryConfigCheck+InertSettings.cpp); a repository that
// holds any other is refused, with the setting and the file named. The prefix's fixed "-c" overrides
// stay as a second wall.
//
// Only the local and worktree scopes are read: what the account's own system and global configuration
// says is the user's choice (a Git LFS filter installed globally keeps working).
class RepositoryConfigCheck {
public:
    // A git command not run because of the repository's configuration.
    class Refused : public std::runtime_error {
    public:
        Refused(std::string setting, std::string file, const std::string& message);
        // The key as git lists it ("filter.x.clean"); empty when the file itself is refused.
        std::string setting;
        std::string file;
    };

    struct Finding {
        std::string setting;
        std::string file;
        // Completes "<setting> in <file> ...".
        std::string reason;
        bool operator==(const Finding&) const = default;
    };

    // What the settings whose meaning depends on where they stand are judged against.
    struct Layout {
        // The folder of the repository's shared configuration file.
        std::string commonDirectory;
        // Whether the repository may declare itself bare: git runs in the git directory itself, or in
        // a linked worktree of it (a bare repository's worktrees have their own working trees).
        bool mayBeBare = false;
        // Whether git runs as the sandbox account, in the process whose answers the user is shown
        // and commits from, rather than as the user: the reasons say so.
        bool inSandbox = false;
    };

    // The folders git takes a repository's files from, as the check found them in the shared
    // workspace: each location file (".git", "commondir") read once, and no part of any of them a
    // link. Git pointed at them (`environment`) reads the settings that were checked, whatever the
    // location files or links say by the time it runs.
    struct Location {
        std::string gitDirectory;
        std::string commonDirectory;
        // The top of the working tree; none where git runs in the git directory itself.
        std::optional<std::string> workTree;
        // GIT_DIR, GIT_COMMON_DIR, and GIT_WORK_TREE (or GIT_IMPLICIT_WORK_TREE=0 for none).
        std::map<std::string, std::string> environment() const;
        bool operator==(const Location&) const = default;
    };

    // The first local or worktree entry the check refuses, named with the file of its scope; none
    // when every one passes.
    static std::optional<Finding> firstRefused(const std::vector<GitConfigEntry>& entries,
                                               const std::string& localFile, const std::string& worktreeFile,
                                               const Layout& layout);
    // The same, for a repository with a working tree and no superproject.
    static std::optional<Finding> firstRefused(const std::vector<GitConfigEntry>& entries,
                                               const std::string& localFile, const std::string& worktreeFile);
    // Why a setting of the repository's own scopes is not known to be harmless; none when it is.
    static std::optional<std::string> notInert(const GitConfigEntry& entry, const Layout& layout);
    // The refusal's text; `inSandbox` as in Layout.
    static std::string message(const Finding& finding, const std::string& directory, bool inSandbox = false);

    // The process-wide check, its verdicts shared by every client.
    static RepositoryConfigCheck& shared();

    // How long one of the check's own git reads may take: a local git, as long as the git client's.
    static constexpr std::chrono::milliseconds defaultTimeLimit = std::chrono::minutes(5);
    // Repositories one check looks at, the one git runs in and its submodules at any depth: more
    // refuses git rather than holding every run of it to checking them.
    static constexpr int repositoryLimit = 256;

    // Throws Refused when git must not run in `directory`. A folder that is in no repository passes:
    // there is no repository configuration to read there. `prefix` is the git command prefix the
    // reads run with. A verdict is kept until one of the files it was read from changes. A read that
    // runs past `timeLimit` (a named pipe where git reads HEAD or the index) is stopped with its
    // process group and throws TimeLimitError naming it.
    //
    // Git goes into submodules by itself (status and diff look inside each checked-out one, fetch
    // and checkout can recurse), running there with the submodule's own configuration: every
    // submodule repository under the git directory's "modules" folder and every checked-out
    // submodule of the index or HEAD gets the same check.
    void require(const std::vector<std::string>& prefix, const std::string& directory,
                 std::chrono::milliseconds timeLimit = defaultTimeLimit);
    // Runs one of the check's reads: the words after the prefix's program, in a folder, with git's
    // location variables, within a limit. Where git runs as another account, its reads run there too.
    using Environment = std::map<std::string, std::string>;
    using Reader =
        std::function<ProcessResult(const std::vector<std::string>& words, const std::string& directory,
                                    const Environment& environment, std::chrono::milliseconds)>;
    // The same for a folder of the shared workspace, where git runs as the sandbox account with the
    // reads run by `reader`. The repository is found from its files without git, and one whose
    // location files or folders are or pass through a link is refused: the agent could point a link
    // elsewhere after the check. Returns where the checked repository is; git run there must be
    // given its environment. None for a folder in no repository.
    std::optional<Location> require(const Reader& reader, const std::string& directory,
                                    std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // Drops every kept verdict.
    void forget();

    // The repository whose top or git directory `directory` is, from its files alone; none for any
    // other folder. Throws Refused where a part of the way is a link.
    static std::optional<Location> locate(const std::string& directory);

private:
    struct Verdict {
        gitfiles::FileIdentity dotGit;
        gitfiles::FileIdentity commonDirFile;
        gitfiles::FileIdentity config;
        gitfiles::FileIdentity worktreeConfig;
        std::string gitDirectory;
        std::string commonDirectory;
        std::optional<Finding> finding;
        // Set where git runs as the sandbox account.
        std::optional<Location> location;
    };
    static bool isCurrent(const Verdict& verdict, const std::string& directory,
                          const gitfiles::FileIdentity& dotGit, bool inSandbox);
    // The same for any folder: the nearest one above it (or itself) that is such a top or git
    // directory, as git looks for it.
    static std::optional<std::string> enclosingRepository(const std::string& directory);

    // The submodule paths of a worktree's index and HEAD, with what they were read from.
    struct Gitlinks {
        std::vector<gitfiles::FileIdentity> sources;
        std::vector<std::string> paths;
    };
    // The check of the repository's own configuration; none when `directory` is in no repository.
    // The git command prefix and time limit of the reads of one check, and the repositories it has
    // looked at so far.
    struct Reads {
        const std::vector<std::string>& prefix;
        // When set, runs the reads in place of the prefix.
        const Reader* reader;
        std::chrono::milliseconds timeLimit;
        int& repositories;
    };
    // The kept verdict of `directory` while it is current, thrown when it refuses.
    std::optional<Verdict> kept(const std::string& directory, bool inSandbox);
    void keep(const std::string& directory, const Verdict& verdict);
    std::optional<Verdict> requireOwn(const Reads& reads, const std::string& directory);
    std::optional<Verdict> requireOwnInSandbox(const Reads& reads, const std::string& directory);
    // Reads the configuration at the verdict's folders and judges it.
    void judge(const Reads& reads, const std::string& directory, Verdict& verdict);
    std::optional<Verdict> requireWithin(const Reads& reads, const std::string& directory, int depth);
    void requireSubmodules(const Reads& reads, const std::string& directory, const Verdict& verdict,
                           int depth);
    std::vector<std::string> gitlinkPaths(const Reads& reads, const std::string& top, const Verdict& verdict);

    std::mutex mutex_;
    std::map<std::string, Verdict> verdicts_;
    std::map<std::string, Gitlinks> gitlinks_;
};

} // namespace corvanta
