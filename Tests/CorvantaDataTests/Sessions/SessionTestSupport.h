#pragma once

// A shared workspace, a state document and real git repositories in one temporary folder.

#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <string>

namespace corvanta::testing {

struct SessionFixture {
    GitSandbox sandbox;
    WorkspacePaths paths = WorkspacePaths::make("ann", sandbox / "shared", sandbox / "sandbox-home",
                                                sandbox / "state/metadata.json", sandbox / "app");
    // A store of its own per fixture: the document lies in this fixture's folder.
    MetadataStore store{paths.metadataFile};
    RecordedClient recorded;
    GitClient& git = recorded.client;

    SessionFixture() {
        std::filesystem::create_directories(paths.sharedWorkspace);
        std::filesystem::create_directories(sandbox / "state");
    }
};

} // namespace corvanta::testing
