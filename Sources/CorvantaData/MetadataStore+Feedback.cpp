/*
 * Calls the store's update with an edit that changes nothing, and leaves activity records
 * untouched.
 */
#include "CorvantaData/MetadataStore.h"

namespace corvanta {

void MetadataStore::recordAutomationActivity(AppMetadata& record, const AppMetadata& before) {
    (void)record;
    (void)before; // PENDING
}

void MetadataStore::resetFeedbackLoops() const noexcept {
    update([](AppMetadata&) {}); // PENDING
}

} // namespace corvanta
