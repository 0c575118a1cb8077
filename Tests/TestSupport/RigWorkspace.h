#pragma once

// What the model rigs stand on: the test application, a temporary folder with git, the workspace
// paths of user "tester" inside it, the state document's store and settings held in memory, and a
// session service over them.

#include "CorvantaData/Agents/EventSpool.h"
#include "CorvantaData/Agents/TranscriptReader.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace corvanta::testing {

struct RigWorkspace {
    GitSandbox sandbox;
    WorkspacePaths paths = WorkspacePaths::make("tester", sandbox / "shared", sandbox / "sandbox-home",
                                                sandbox / "state/state.json", sandbox / "app");
    MetadataStore store{paths.metadataFile};
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();

    RigWorkspace() {
        application();
        std::filesystem::create_directories(sandbox / "state");
    }

    // A session service over this workspace's paths, state document and settings, with no agent tools
    // and no sandbox launcher; the rig picks what runs git, the terminal server, GitHub and the rest.
    SessionService sessionService(GitClient git, QuoltClient quolt, GitHubClient github,
                                  std::shared_ptr<ProcessRunner> processes) const {
        return SessionService(paths, std::move(git), std::move(quolt), std::move(github), TranscriptReader{},
                              EventSpool{paths.eventsDirectory()}, store, {}, std::move(processes),
                              std::nullopt, FoundationModelClient{}, silentLaunchReporter, defaults);
    }

    // Service calls a model started run on after the model has gone, in this rig's folder and with
    // its stand-ins: a rig waits for them before any of its parts goes, so none outlives the rig or
    // still runs while the program exits.
    static void waitForServiceCalls() { serviceThreadPool().waitForDone(30000); }
    ~RigWorkspace() { waitForServiceCalls(); }
};

} // namespace corvanta::testing
