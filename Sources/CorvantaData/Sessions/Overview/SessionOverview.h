#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// One live agent session as the sessions manager lists it, with its pane's process tree.
struct SessionOverview {
    std::string name;
    std::string workingDirectory;
    double cpuPercent = 0;
    std::int64_t memoryMegabytes = 0;
    std::optional<std::string> version; // of the agent tool, as recorded at launch

    bool operator==(const SessionOverview&) const = default;
};

} // namespace corvanta
