#include "CorvantaData/Git/HostFactsCache.h"

namespace corvanta {

std::optional<HostFacts> HostFactsCache::facts(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = held_.find(path);
    if (found == held_.end())
        return std::nullopt;
    return found->second;
}

void HostFactsCache::store(const std::string& path, HostFacts facts) {
    std::lock_guard lock(mutex_);
    held_[path] = std::move(facts);
}

} // namespace corvanta
