#pragma once

#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaData/State/PullRequestFormDraft.h"
#include "CorvantaDomain/Kit/SerialQueue.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corvanta {

// Writes the composer's drafts into the state document on a worker of its own, so that a keystroke
// does not wait while the whole document is written. Changes reach the document in the order they
// were made; a change that finds one of its key not yet written takes its place, so fast typing
// costs one write per turn of the worker, never a growing backlog. Reads see every change made,
// written or not. Going away, it first writes what is pending. Safe to use from any thread.
class PullRequestDraftWriter {
public:
    explicit PullRequestDraftWriter(MetadataStore store);
    ~PullRequestDraftWriter();
    PullRequestDraftWriter(const PullRequestDraftWriter&) = delete;
    PullRequestDraftWriter& operator=(const PullRequestDraftWriter&) = delete;

    // None removes the key's draft. A failed write is dropped; the next change writes again.
    void write(const std::string& key, std::optional<PullRequestFormDraft> draft);
    // The key's draft as the changes made so far leave it.
    std::optional<PullRequestFormDraft> draft(const std::string& key) const;
    // Waits until every change made so far has been written (or has failed to be).
    void finish();

private:
    using Changes = std::map<std::string, std::optional<PullRequestFormDraft>>;
    void writePending();

    MetadataStore store_;
    mutable std::mutex mutex_;
    Changes pending_;  // made, not yet taken by the worker
    Changes inFlight_; // taken by the worker, being written
    bool scheduled_ = false;
    // Last: it goes first, writing what is pending while the members above still exist.
    SerialQueue queue_{"pull-request drafts"};
};

} // namespace corvanta
