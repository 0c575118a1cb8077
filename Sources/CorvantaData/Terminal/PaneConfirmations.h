#pragma once

#include <mutex>
#include <set>
#include <string>

namespace corvanta {

// The panes whose agent is known to have taken the terminal over from the shell, so that listing
// panes need not ask the server about their processes again. Only ever grows; shared by every copy
// of the terminal client. The lock is held for one insertion or lookup.
class PaneConfirmations {
public:
    void insert(const std::string& paneID) {
        std::lock_guard lock(mutex_);
        confirmed_.insert(paneID);
    }
    bool contains(const std::string& paneID) const {
        std::lock_guard lock(mutex_);
        return confirmed_.contains(paneID);
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> confirmed_;
};

} // namespace corvanta
