#pragma once

// A pull-request tab model over the real services: a real repository in a temporary folder, git on a
// runner that records every command, and GitHub through the gh stand-in, which records every run and
// answers only what a test prepared. Settings live in memory.

#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "PRFeature/Model/PullRequestsModel.h"
#include "TestSupport/RigWorkspace.h"
#include "TestSupport/SignalCounter.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::testing {

struct PullRequestsRig : RigWorkspace {
    GhStandIn gh;
    Repository repository;
    std::string worktree; // a linked worktree of the repository on "feature"
    std::shared_ptr<RecordingRunner> git = std::make_shared<RecordingRunner>();
    // The models' draft writer: tests finish it before they read the state document.
    std::shared_ptr<PullRequestDraftWriter> drafts = std::make_shared<PullRequestDraftWriter>(store);

    PullRequestsRig() {
        repository = sandbox.makeRepository("widgets");
        worktree = sandbox / "feature-tree";
        sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "feature", worktree});
        sandbox.recordWorktree(worktree, repository.path); // as the host records the worktrees it makes
    }

    // The repository's origin on GitHub, recorded as the user records it; gh asks about it from then on.
    void recordOrigin() const {
        sandbox.git(repository.path, {"remote", "add", "origin", "https://github.com/acme/widgets.git"});
        sandbox.record(repository.path);
    }

    SessionService service() const {
        QuoltClient quolt(gh.runner(), SandvaultLauncher{"tester"}, false);
        return sessionService(GitClient(git, [] { return true; }), quolt, gh.client(), gh.runner());
    }

    PullRequestsEnvironment environment() const {
        PullRequestsEnvironment environment;
        environment.defaults = defaults;
        environment.drafts = drafts;
        return environment;
    }

    // The tab of the feature worktree.
    std::shared_ptr<PullRequestsModel> model(std::vector<WorktreeItem> items = {}) const {
        return modelFor("feature", worktree, "main", std::move(items));
    }
    std::shared_ptr<PullRequestsModel> modelFor(std::optional<std::string> branch,
                                                std::optional<std::string> worktreePath,
                                                std::optional<std::string> defaultBranch,
                                                std::vector<WorktreeItem> items = {}) const {
        return PullRequestsModel::make(repository, std::move(branch), std::move(worktreePath),
                                       std::move(defaultBranch), std::move(items), gh.client(), service(),
                                       store, environment());
    }

    Worktree featureWorktree() const {
        return Worktree{repository.name, repository.path, "feature", worktree};
    }

    // The words of every gh run, in order.
    std::vector<std::vector<std::string>> ghRuns() const { return gh.arguments(); }

    ~PullRequestsRig() { waitForServiceCalls(); }
};

} // namespace corvanta::testing
