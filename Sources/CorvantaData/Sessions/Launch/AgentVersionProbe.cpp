/*
 * Finds a tool's version by running it with `--version`, first the copies in the host folders,
 * then once through the sandbox command. Each run goes through `output`, which turns an exception
 * into empty text, so a failed run reaches `parseVersion` like any other.
 */
#include "CorvantaData/Sessions/Launch/AgentVersionProbe.h"

#include "CorvantaDomain/Kit/Uuid.h"

#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

// The regular-file test keeps out directories, which normally carry an execute bit and would pass
// `access`.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string AgentVersionProbe::output(const std::vector<std::string>& command, std::stop_token stop) const {
    try {
        return processes->run(command, std::nullopt, {}, std::nullopt, stop, timeLimit).standardOutput;
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> AgentVersionProbe::probeVersion(const AgentRunner& runner,
                                                           std::stop_token stop) const {
    std::string tool(rawValue(runner.kind()));
    for (const auto& folder : hostToolFolders) {
        auto path = folder + "/" + tool;
        // Without this check, a stop during one copy's run would only move the loop on to the next
        // copy.
        if (stop.stop_requested())
            return std::nullopt;
        if (!isExecutableFile(path))
            continue;
        if (auto version = AgentRunner::parseVersion(output({path, "--version"}, stop)))
            return version;
    }
    if (stop.stop_requested())
        return std::nullopt;
    auto command =
        sandboxCommand(tool + " --version </dev/null", sharedWorkspace, makeUuid(), "corvanta-version");
    return AgentRunner::parseVersion(output(command, stop));
}

} // namespace corvanta
