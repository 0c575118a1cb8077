#pragma once

#include "CorvantaData/Git/HostFacts.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corvanta {

// The last facts read of each host directory, by path. Shared by reference; never trimmed. The lock
// is held for one lookup or store, never while git runs.
class HostFactsCache {
public:
    std::optional<HostFacts> facts(const std::string& path) const;
    void store(const std::string& path, HostFacts facts);

private:
    mutable std::mutex mutex_;
    std::map<std::string, HostFacts> held_;
};

} // namespace corvanta
