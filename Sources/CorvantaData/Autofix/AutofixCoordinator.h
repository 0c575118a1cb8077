#pragma once

#include "CorvantaData/Autofix/AutofixDriver.h"
#include "CorvantaData/State/MetadataStore.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace corvanta {

// The feedback-and-autofix loop's spine: one per process. It keeps almost nothing of its own; every
// step re-reads the stored automation record it works on and writes its decisions back, so a pass
// after a restart continues from what is stored. Passes run one at a time; `hasChanges` and the
// accessors never wait for a pass in progress.
class AutofixCoordinator {
public:
    AutofixCoordinator() = default;
    // Waits for a pass in progress.
    ~AutofixCoordinator();
    AutofixCoordinator(const AutofixCoordinator&) = delete;
    AutofixCoordinator& operator=(const AutofixCoordinator&) = delete;

    bool isRefreshing() const;
    std::map<std::string, PullRequestAutomation> lastReported() const;

    // Whether the stored records differ from those of the previous call (the first call: whether
    // any exists); remembers the current ones.
    bool hasChanges(const MetadataStore& store);

    // One pass over every stored record that needs it, on the calling thread; returns at once when a
    // pass is already running. Never fails: a record's failure is stored in that record.
    void refresh(const MetadataStore& store, const AutofixDriver& driver);

    // Runs `refresh` on the coordinator's worker thread unless a pass still runs there. False when it
    // did not start one.
    bool startRefresh(const MetadataStore& store, const AutofixDriver& driver);

private:
    mutable std::mutex mutex_;
    bool isRefreshing_ = false;
    std::map<std::string, PullRequestAutomation> lastReported_;

    std::mutex workerMutex_;
    std::jthread worker_;
    bool workerBusy_ = false;
};

} // namespace corvanta
