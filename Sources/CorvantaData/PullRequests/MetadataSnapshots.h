#pragma once

#include "CorvantaData/State/MetadataStore.h"

#include <memory>
#include <string>

namespace corvanta::MetadataSnapshots {

// The store's current record, decoded once and shared until the document changes: the sidebar asks
// for summaries per row per draw, and a copy of a full record per question would cost more than the
// drawing. A change is seen by the document's identity on disk (every write replaces the file), and
// the pull-request store forgets the copy after each of its own writes.
std::shared_ptr<const AppMetadata> current(const MetadataStore& store);

// Drops the shared copy of the document, so that the next read loads it again.
void forget(const std::string& file);

} // namespace corvanta::MetadataSnapshots
