#pragma once

#include "CorvantaData/Git/GitRemoteInput.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// Where the host keeps the bare mirrors through which the user's credentials reach remotes, and how
// the far side of a move between a mirror and the shared repository runs. A plain value carried by
// every copy of the git client; the composition root sets both.
struct MirrorSettings {
    // The folder of the mirrors; none means "Corvanta/mirrors" in the running account's data folder.
    std::optional<std::string> folder;
    // The words that run a program as the sandbox account (the launcher's sudo words ending in
    // "/usr/bin/env"); empty runs the far side as this account, as tests without a sandbox user do.
    std::vector<std::string> sandboxPrefix;
    // Where agents write: no recorded address that is a folder there, or that the sandbox account can
    // change, is fetched from or pushed to.
    gitremoteinput::AgentFolders agents;

    std::string mirrorsFolder() const;

    bool operator==(const MirrorSettings&) const = default;
};

} // namespace corvanta
