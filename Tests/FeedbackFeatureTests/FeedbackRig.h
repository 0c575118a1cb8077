#pragma once

// A session service over a state document in a private folder, and the observable defaults the
// feedback views follow. Nothing outside is run: the views only read and write the document.

#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <memory>

namespace corvanta::testing {

struct FeedbackRig {
    TemporaryDirectory folder;
    std::shared_ptr<InMemoryUserDefaults> store = std::make_shared<InMemoryUserDefaults>();
    ObservableDefaults defaults{*store};
    WorkspacePaths paths = WorkspacePaths::make("ann", folder / "shared", folder / "sandbox-home",
                                                folder / "state/metadata.json", folder / "app");
    MetadataStore metadata{paths.metadataFile};
    std::string repository = folder / "repositories/app";
    std::string worktree = folder / "worktrees/app/topic";

    FeedbackRig() {
        application();
        std::filesystem::create_directories(folder / "state");
        std::filesystem::create_directories(paths.sharedWorkspace);
    }
    // A view's service calls run on after the view has gone, and the stand-ins they call belong to
    // the rig: it outlives them, so none touches a rig that is gone or runs while the program exits.
    ~FeedbackRig() { serviceThreadPool().waitForDone(30000); }

    SessionService service() {
        auto processes = std::make_shared<FoundationProcessRunner>(folder / "output");
        QuoltClient quolt(processes, SandvaultLauncher{"ann"}, false);
        return SessionService(
            paths, GitClient(processes, [] { return true; }), quolt,
            GitHubClient(processes, [] { return true; }), TranscriptReader{},
            EventSpool{paths.eventsDirectory()}, metadata, {}, processes, std::nullopt,
            FoundationModelClient{}, [](const std::string&) {}, store);
    }

    // Changes the worktree's stored local record and tells the views, as the loop's refresh does.
    void changeLocalRecord(const std::function<void(PullRequestAutomation&)>& change) {
        auto made = service();
        const auto record = made.feedbackState(repository, worktree, std::nullopt);
        made.updateFeedback(record, change);
        UtilityTabTarget::pullRequestCacheChanged(*store);
    }
};

} // namespace corvanta::testing
