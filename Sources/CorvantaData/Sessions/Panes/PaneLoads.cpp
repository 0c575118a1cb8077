/*
 * Keeps state between pane readings behind one mutex, handing out copies so that no caller holds a
 * reference into the maps after the lock is released.
 */
#include "CorvantaData/Sessions/Panes/PaneLoads.h"

#include <utility>

namespace corvanta {

std::optional<std::int64_t> PaneLoads::shell(const std::string& paneID) const {
    std::lock_guard lock(mutex_);
    auto found = held_.shells.find(paneID);
    if (found == held_.shells.end())
        return std::nullopt;
    return found->second;
}

void PaneLoads::rememberShell(const std::string& paneID, std::int64_t pid) {
    std::lock_guard lock(mutex_);
    held_.shells[paneID] = pid;
}

std::optional<Date> PaneLoads::noteLoad(const std::string& path, bool busy, Date now) {
    std::lock_guard lock(mutex_);
    if (!busy) {
        held_.busySince.erase(path);
        return std::nullopt;
    }
    // An existing entry is left alone: a path busy at 10:00 and again at 10:05 still answers
    // 10:00, while an idle reading in between erases it and restarts the stretch.
    auto [entry, inserted] = held_.busySince.try_emplace(path, now);
    return entry->second;
}

void PaneLoads::forgetAll(const std::set<std::string>& except) {
    std::lock_guard lock(mutex_);
    std::erase_if(held_.busySince, [&](const auto& entry) { return !except.contains(entry.first); });
}

std::optional<CpuReading> PaneLoads::exchangeCpu(CpuReading reading) {
    std::lock_guard lock(mutex_);
    // The first call answers none, as no earlier reading exists to compare with.
    return std::exchange(held_.lastCpu, std::optional<CpuReading>(std::move(reading)));
}

PaneLoads::Held PaneLoads::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace corvanta
