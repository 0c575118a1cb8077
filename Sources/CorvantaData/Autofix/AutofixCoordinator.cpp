/*
 * Runs passes over the stored automation records, one at a time, and tells whether those records
 * changed. startRefresh hands a pass to the worker thread, which calls refresh; refresh sends a
 * record that needs work to reconcile or retryPush and writes a failure back into that record.
 * mutex_ guards the flags and the last reported records, workerMutex_ guards the thread object,
 * and code that needs both takes workerMutex_ first.
 */
#include "CorvantaData/Autofix/AutofixCoordinator.h"

#include "CorvantaData/Autofix/AutofixCoordinator+PushRetry.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Stages.h"

#include <exception>

namespace corvanta {

namespace {

// A step's failure, kept in the record so the user sees it; the next refresh tries again.
void recordFailure(const AutofixContext& context, const std::string& message) noexcept {
    context.store.update([&](AppMetadata& metadata) {
        auto found = metadata.pullRequestAutomation.find(context.key);
        // The record may have been removed while the step ran, so it is looked up again and not
        // recreated just to hold an error.
        if (found == metadata.pullRequestAutomation.end())
            return;
        found->second.pending = found->second.isAutomatic ? "Waiting for the next refresh" : "";
        found->second.lastResult = message;
    });
}

} // namespace

AutofixCoordinator::~AutofixCoordinator() {
    std::lock_guard lock(workerMutex_);
    if (worker_.joinable())
        worker_.join();
}

bool AutofixCoordinator::isRefreshing() const {
    std::lock_guard lock(mutex_);
    return isRefreshing_;
}

std::map<std::string, PullRequestAutomation> AutofixCoordinator::lastReported() const {
    std::lock_guard lock(mutex_);
    return lastReported_;
}

bool AutofixCoordinator::hasChanges(const MetadataStore& store) {
    auto current = store.snapshot()->pullRequestAutomation;
    std::lock_guard lock(mutex_);
    bool changed = current != lastReported_;
    lastReported_ = std::move(current);
    return changed;
}

void AutofixCoordinator::refresh(const MetadataStore& store, const AutofixDriver& driver) {
    {
        std::lock_guard lock(mutex_);
        if (isRefreshing_)
            return;
        isRefreshing_ = true;
    }
    auto records = store.snapshot();
    for (const auto& [key, record] : records->pullRequestAutomation) {
        if (!record.needsRefresh())
            continue;
        AutofixContext context{key, store, driver};
        try {
            if (record.failedPush)
                retryPush(*record.failedPush, context);
            else
                reconcile(context);
        } catch (const std::exception& error) {
            recordFailure(context, error.what());
        } catch (...) {
            recordFailure(context, "The autofix step failed");
        }
    }
    std::lock_guard lock(mutex_);
    isRefreshing_ = false;
}

bool AutofixCoordinator::startRefresh(const MetadataStore& store, const AutofixDriver& driver) {
    std::lock_guard lock(workerMutex_);
    {
        std::lock_guard state(mutex_);
        // workerBusy_ covers the gap between starting the thread and refresh setting
        // isRefreshing_, so two quick calls cannot both start a worker.
        if (workerBusy_ || isRefreshing_)
            return false;
        workerBusy_ = true;
    }
    // The previous worker clears workerBusy_ as its last step, so this join is short. It runs
    // under workerMutex_, which neither the worker's lambda nor refresh takes.
    if (worker_.joinable())
        worker_.join();
    worker_ = std::jthread([this, store, driver] {
        refresh(store, driver);
        std::lock_guard state(mutex_);
        workerBusy_ = false;
    });
    return true;
}

} // namespace corvanta
