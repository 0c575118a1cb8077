#pragma once

// A repository with a bare origin whose HEAD names main, for stack tests: branches are made with
// fixed commit dates so that git lists them in a known order.

#include "CorvantaData/Stacks/Stacks.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvanta::testing {

class StackRig {
public:
    GitSandbox sandbox;
    RecordedClient recorded;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::string origin = sandbox.makeBareRemote("origin.git");
    Repository repository = sandbox.makeRepository("repo");
    std::string path = repository.path;
    Stacks stacks{recorded.client,
                  MetadataStore(sandbox / "state.json"),
                  defaults,
                  {},
                  {},
                  std::make_shared<StackCache>()};

    StackRig() {
        defaults->set("requireSignedCommits", false);
        git({"remote", "add", "origin", origin});
        git({"push", "-q", "-u", "origin", "main"});
        git({"remote", "set-head", "origin", "main"});
    }

    std::string git(std::vector<std::string> words) const { return sandbox.git(path, std::move(words)); }

    // Checks out a new branch at `from` and commits one file on it; returns the new tip.
    std::string branch(const std::string& name, const std::string& from, int commits = 1) {
        git({"checkout", "-q", "-b", name, from});
        return commit(name, commits);
    }
    // Commits on the checked-out branch, each commit a minute after the previous one of the rig.
    std::string commit(const std::string& label, int commits = 1) {
        std::string tip;
        for (int i = 0; i < commits; ++i) {
            clock_ += 60;
            auto file = label + "-" + std::to_string(++files_) + ".txt";
            tip = sandbox.commitFile(path, file, file + "\n", "Add " + file, clock_);
        }
        return tip;
    }
    void checkout(const std::string& branch) const { git({"checkout", "-q", branch}); }
    std::string tip(const std::string& revision) const { return sandbox.head(path, revision); }

    Worktree worktree(const std::string& recordedBranch = "") const {
        return Worktree{"repo", path, recordedBranch.empty() ? currentBranch() : recordedBranch, path};
    }
    std::string currentBranch() const {
        auto name = git({"rev-parse", "--abbrev-ref", "HEAD"});
        return name.substr(0, name.find('\n'));
    }
    BranchStack derive() const { return stacks.stack(worktree()); }

    // Waits until a file written now would get a later modification time than the configuration has,
    // so that the next configuration change is told apart even on coarse file-system clocks.
    void waitForConfigurationClock(const std::optional<std::string>& file = std::nullopt) const {
        auto config = file.value_or(path + "/.git/config");
        auto probe = sandbox / "clock-probe";
        for (int attempt = 0; attempt < 1'000'000; ++attempt) {
            writeFile(probe, "x");
            if (modified(probe) > modified(config))
                return;
        }
        throw std::runtime_error("the file-system clock does not move");
    }

    std::vector<std::vector<std::string>> gitWords() const { return recorded.runner->gitWords(); }
    void forgetCommands() const { recorded.runner->clear(); }

private:
    static std::pair<long, long> modified(const std::string& file) {
        struct stat info {};
        ::stat(file.c_str(), &info);
        return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }

    long clock_ = 1'700'000'000;
    int files_ = 0;
};

} // namespace corvanta::testing
