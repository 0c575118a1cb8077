/*
 * Points a shell's three editor variables at one command that waits, and puts the tool's folder
 * first on a fixed search path.
 */
#include "CorvantaData/Agents/EditorShim.h"

namespace corvanta {

std::map<std::string, std::string> EditorShim::environment() const {
    std::string editor = directory + "/corvanta --wait";
    return {
        {"CORVANTA", "1"},      {"CORVANTA_EDITS", paths.editsDirectory()},
        {"EDITOR", editor},     {"VISUAL", editor},
        {"GIT_EDITOR", editor}, {"PATH", directory + ":/usr/bin:/bin:/usr/sbin:/sbin"},
    };
}

} // namespace corvanta
