#pragma once

#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The models each agent tool offers the launch forms: the tool's own listing (run as the sandbox
// user, only when the stamp says a new listing could answer differently), display names from the
// tool's state file, and the defaults of a launch. Nothing here throws or caches; every failure is
// the absent or empty answer, and the forms then fall back to the runner's built-in lists.
struct ModelDiscovery {
    using Runner = std::function<std::shared_ptr<const AgentRunner>(AgentKind)>;
    // The installed tool's version, or none.
    using ProbeVersion = std::function<std::optional<std::string>(AgentKind)>;
    // The words that run a shell payload as the sandbox user (payload, initial directory, session
    // identifier, session name).
    using SandboxCommand = std::function<std::vector<std::string>(
        const std::string& payload, const std::string& initialDirectory, const std::string& sessionID,
        const std::string& sessionName)>;

    // The agent tool's model cache and state file lie in the sandbox home, which agents write: a
    // larger file is not read (the tool's state file, which also keeps per-project notes, stays
    // within a few megabytes).
    static constexpr std::size_t agentFileByteLimit = 32u << 20;

    Runner runner;
    ProbeVersion probeVersion;
    SandboxCommand sandboxCommand;
    // Where the listing starts: the sandbox tool's shared workspace.
    std::string sandboxWorkspace;
    // The agent tool's files lie below it.
    std::string sandboxHome;
    std::shared_ptr<ProcessRunner> processes;
    MetadataStore store;
    // How long the listing may take before it and what it started are stopped and the models are
    // unknown. It goes through sudo and the sandbox tool and then reads a file the agents can replace
    // with a named pipe: two minutes ends such a hang without failing a slow start on a busy machine.
    std::chrono::milliseconds listingTimeLimit = std::chrono::minutes(2);

    struct LaunchDefaults {
        std::string model;
        std::string effort;
        bool operator==(const LaunchDefaults&) const = default;
    };

    bool reportsModels(AgentKind agent) const;
    // The installed version, "#" and the model cache's modification time, or the version alone for a
    // tool without a model cache.
    std::optional<std::string> modelListingStamp(AgentKind agent) const;
    // Absent means unknown, never an empty list.
    std::optional<std::vector<std::string>> discoverModels(AgentKind agent) const;
    void forgetDiscoveredModels(AgentKind agent) const;
    // Model identifier to display name; empty when unknown.
    std::map<std::string, std::string> modelNames(AgentKind agent) const;
    LaunchDefaults launchDefaults(AgentKind agent, const std::vector<std::string>& models) const;

    // The listing command as one shell payload that reads nothing from its input.
    static std::string listingPayload(const std::vector<std::string>& command);
    static std::optional<std::string> clientVersion(std::string_view modelCache);
    // The identifiers named in Claude Code's state file, in the file's own order, repeats kept.
    static std::vector<std::string> modelIdentifiers(const OrderedJson& claudeState);
    // Seconds since 1970 in the shortest text that reads back as the same double, in fixed notation
    // with at least one digit after the point ("1700000000.0", "1700000000.25").
    static std::string stampSeconds(double seconds);

    static constexpr std::string_view listingSessionName = "corvanta-model-listing";
};

} // namespace corvanta
