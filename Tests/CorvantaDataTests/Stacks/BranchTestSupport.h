#pragma once

// A repository whose origin is a local bare repository, with the gh stand-in for GitHub, for the
// branch operations. Forks on "GitHub" are local bare repositories too: git reaches
// https://github.com/<owner>/ through a url.<folder>.insteadOf setting in the sandbox's own global
// configuration, so the repository's configuration keeps the GitHub addresses.

#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Stacks/BranchOperations.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvanta::testing {

class BranchRig {
public:
    GitSandbox sandbox;
    GhStandIn gh;
    RecordedClient recorded;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::string origin = sandbox.makeBareRemote("origin.git");
    Repository repository = sandbox.makeRepository("repo");
    std::string path = repository.path;
    BranchOperations ops = operations(recorded.client);

    BranchRig() {
        defaults->set("requireSignedCommits", false);
        git({"remote", "add", "origin", origin});
        git({"push", "-q", "-u", "origin", "main"});
        git({"remote", "set-head", "origin", "main"});
        // The user recorded where the repository comes from.
        sandbox.record(path);
    }

    // Operations over `client` sharing the rig's GitHub stand-in, state file and settings.
    BranchOperations operations(const GitClient& client) const {
        BranchOperations made{client, gh.client(), MetadataStore(sandbox / "state.json")};
        made.defaults = defaults;
        made.cache = std::make_shared<StackCache>();
        return made;
    }

    std::string git(std::vector<std::string> words) const { return sandbox.git(path, std::move(words)); }
    std::string git(const std::string& directory, std::vector<std::string> words) const {
        return sandbox.git(directory, std::move(words));
    }

    // Checks out a new branch at `from` and commits once on it; returns the tip.
    std::string branch(const std::string& name, const std::string& from = "main") {
        git({"checkout", "-q", "-b", name, from});
        return commit(name);
    }
    std::string commit(const std::string& label) {
        auto file = label + "-" + std::to_string(++files_) + ".txt";
        return sandbox.commitFile(path, file, file + "\n", "Add " + file);
    }
    void checkout(const std::string& branch) const { git({"checkout", "-q", branch}); }
    std::string tip(const std::string& revision = "HEAD") const { return sandbox.head(path, revision); }
    std::string tipIn(const std::string& directory, const std::string& revision) const {
        return sandbox.head(directory, revision);
    }
    std::string currentBranch() const {
        auto name = git({"rev-parse", "--abbrev-ref", "HEAD"});
        return name.substr(0, name.find('\n'));
    }
    Worktree worktree() const { return Worktree{"repo", path, currentBranch(), path}; }

    // A bare repository standing for `owner`'s fork on GitHub; returns its GitHub address.
    std::string githubFork(const std::string& owner) const {
        auto folder = sandbox / ("github/" + owner);
        std::filesystem::create_directories(folder);
        git(folder, {"init", "-q", "--bare", "repo.git"});
        git(path,
            {"config", "--global", "url." + folder + "/.insteadOf", "https://github.com/" + owner + "/"});
        return "https://github.com/" + owner + "/repo.git";
    }

    // Another clone pushes a commit of `file` to origin's main, as a colleague would; returns it.
    std::string advanceOrigin(const std::string& file, const std::string& content) {
        auto clone = sandbox.cloneRepository(origin, "colleague-" + std::to_string(++files_));
        auto commit = sandbox.commitFile(clone.path, file, content, "Colleague adds " + file);
        git(clone.path, {"push", "-q", "origin", "main"});
        return commit;
    }
    // A linked worktree that has `branch` checked out, recorded as the host records the worktrees it
    // makes; returns its path.
    std::string addWorktree(const std::string& branch) const {
        auto where = sandbox / ("worktree-" + branch);
        git({"worktree", "add", "-q", where, branch});
        sandbox.recordWorktree(where, path);
        return where;
    }
    bool rebaseInProgress(const std::string& directory) const {
        auto gitDirectory = GitClient::trimmed(git(directory, {"rev-parse", "--absolute-git-dir"}));
        return std::filesystem::exists(gitDirectory + "/rebase-merge") ||
               std::filesystem::exists(gitDirectory + "/rebase-apply");
    }

    // gh's answers to the push permission and the signed-in login.
    void permission(const std::string& word) {
        gh.answer({"repo", "view", "--json", "viewerPermission", "--jq", ".viewerPermission"}, word + "\n");
    }
    void login(const std::string& name) { gh.answer({"api", "user", "--jq", ".login"}, name + "\n"); }

    std::vector<std::vector<std::string>> gitWords() const { return recorded.runner->gitWords(); }
    // The git commands since the first whose first word is `word`, that one included.
    std::vector<std::vector<std::string>> commandsFrom(const std::string& word) const {
        auto all = gitWords();
        auto first = std::find_if(all.begin(), all.end(),
                                  [&](const auto& words) { return !words.empty() && words[0] == word; });
        return {first, all.end()};
    }
    // The git commands whose first word is `word`.
    std::vector<std::vector<std::string>> commands(const std::string& word) const {
        std::vector<std::vector<std::string>> found;
        for (auto& words : gitWords())
            if (!words.empty() && words[0] == word)
                found.push_back(words);
        return found;
    }
    void forgetCommands() const { recorded.runner->clear(); }
    // The pushes that reach a remote: the host's, from its mirror.
    std::vector<std::vector<std::string>> remotePushes() const {
        std::vector<std::vector<std::string>> found;
        for (auto& words : commands("push"))
            if (words.size() > 1 && words[1] == "--no-follow-tags")
                found.push_back(words);
        return found;
    }
    // What such a push says: the lease, the remote and the branch.
    static std::vector<std::string> mirrorPush(const std::string& remote, const std::string& branch,
                                               const std::optional<std::string>& lease = std::nullopt) {
        std::vector<std::string> words{"push", "--no-follow-tags"};
        if (lease)
            words.push_back("--force-with-lease=refs/heads/" + branch + ":" + *lease);
        words.insert(words.end(), {remote, "refs/corvanta/outgoing:refs/heads/" + branch});
        return words;
    }
    // A fork the host recorded for the repository (gh adds it, or the host adopted it), used by
    // `branch` when one is given.
    void recordFork(const std::string& name, const std::string& url,
                    const std::optional<std::string>& branch = std::nullopt) const {
        auto mirror = sandbox.record(path);
        mirror.recordRemote(name, url);
        if (branch)
            mirror.recordBranchRemote(*branch, name);
    }
    std::vector<std::string> remotes() const {
        auto names = GitClient::lines(git({"remote"}));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Waits until a file written now gets a later modification time than the configuration has, so
    // that the next configuration change is told apart even on coarse file-system clocks.
    void waitForConfigurationClock() const {
        auto config = path + "/.git/config";
        auto probe = sandbox / "clock-probe";
        for (int attempt = 0; attempt < 1'000'000; ++attempt) {
            writeFile(probe, "x");
            if (modified(probe) > modified(config))
                return;
        }
        throw std::runtime_error("the file-system clock does not move");
    }

private:
    static std::pair<long, long> modified(const std::string& file) {
        struct stat info {};
        ::stat(file.c_str(), &info);
        return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }

    int files_ = 0;
};

// Runs each command through `inner`, first showing its git words to `before`, so that a test can
// change the world at an exact point of an operation.
class HookedRunner : public ProcessRunner {
public:
    explicit HookedRunner(std::shared_ptr<ProcessRunner> inner) : inner_(std::move(inner)) {}

    std::function<void(const std::vector<std::string>& gitWords)> before;

    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        if (auto words = gitWordsOf(command); before && words)
            before(*words);
        return inner_->run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }

private:
    std::shared_ptr<ProcessRunner> inner_;
};

} // namespace corvanta::testing
