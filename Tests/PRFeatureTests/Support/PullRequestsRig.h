#pragma once

// A pull-request tab model over the real services: a real repository in a temporary folder, git on a
// runner that records every command, and GitHub through the gh stand-in, which records every run and
// answers only what a test prepared. Settings live in memory.

#include "CorvantaData/Agents/EventSpool.h"
#include "CorvantaData/Agents/TranscriptReader.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "PRFeature/Model/PullRequestsModel.h"
#include "TerminalUITests/Support/TestApplication.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::testing {

// Counts every signal of an object, by name.
class SignalCounter {
public:
    explicit SignalCounter(QObject* source) {
        const auto* meta = source->metaObject();
        for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
            auto method = meta->method(index);
            if (method.methodType() == QMetaMethod::Signal)
                spies_.emplace(method.name().toStdString(), std::make_unique<QSignalSpy>(source, method));
        }
    }
    // The signals emitted since the last clear, with how often.
    std::map<std::string, int> counts() const {
        std::map<std::string, int> found;
        for (const auto& [name, spy] : spies_)
            if (spy->count() > 0)
                found[name] = static_cast<int>(spy->count());
        return found;
    }
    void clear() {
        for (auto& [name, spy] : spies_)
            spy->clear();
    }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

struct PullRequestsRig {
    GitSandbox sandbox;
    GhStandIn gh;
    Repository repository;
    std::string worktree; // a linked worktree of the repository on "feature"
    WorkspacePaths paths = WorkspacePaths::make("tester", sandbox / "shared", sandbox / "sandbox-home",
                                                sandbox / "state/state.json", sandbox / "app");
    MetadataStore store{paths.metadataFile};
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<RecordingRunner> git = std::make_shared<RecordingRunner>();
    // The models' draft writer: tests finish it before they read the state document.
    std::shared_ptr<PullRequestDraftWriter> drafts = std::make_shared<PullRequestDraftWriter>(store);

    PullRequestsRig() {
        application();
        std::filesystem::create_directories(sandbox / "state");
        repository = sandbox.makeRepository("widgets");
        worktree = sandbox / "feature-tree";
        sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "feature", worktree});
    }

    SessionService service() const {
        QuoltClient quolt(gh.runner(), SandvaultLauncher{"tester"}, false);
        return SessionService(paths, GitClient(git, [] { return true; }), quolt, gh.client(),
                              TranscriptReader{}, EventSpool{paths.eventsDirectory()}, store, {}, gh.runner(),
                              std::nullopt, FoundationModelClient{}, silentLaunchReporter, defaults);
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
};

} // namespace corvanta::testing
