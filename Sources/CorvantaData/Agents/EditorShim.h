#pragma once

#include "CorvantaData/Platform/WorkspacePaths.h"

#include <map>
#include <string>

namespace corvanta {

// The environment that makes a host shell use the companion editor tool, which asks the
// application for each edit through the edit spool and waits for the answer.
struct EditorShim {
    WorkspacePaths paths;
    std::string directory; // the folder holding the companion tool

    // CORVANTA, CORVANTA_EDITS, EDITOR, VISUAL, GIT_EDITOR and a PATH that begins with the tool's folder.
    std::map<std::string, std::string> environment() const;
};

} // namespace corvanta
