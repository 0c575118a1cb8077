/*
 * Collects draft changes in pending_ and lets one queued turn of the worker move them to inFlight_
 * and into the document. draft searches both maps before the document, so a change stays visible
 * through each stage. The mutex guards the maps and scheduled_, and is not held during the
 * document write.
 */
#include "PRFeature/Model/PullRequestDraftWriter.h"

namespace corvanta {

PullRequestDraftWriter::PullRequestDraftWriter(MetadataStore store) : store_(std::move(store)) {}

PullRequestDraftWriter::~PullRequestDraftWriter() = default;

void PullRequestDraftWriter::write(const std::string& key, std::optional<PullRequestFormDraft> draft) {
    {
        std::lock_guard lock(mutex_);
        pending_[key] = std::move(draft);
        // The queued turn has not taken pending_ yet and will take this change too: three quick
        // writes of one key cost one document write.
        if (scheduled_)
            return;
        scheduled_ = true;
    }
    queue_.async([this] { writePending(); });
}

std::optional<PullRequestFormDraft> PullRequestDraftWriter::draft(const std::string& key) const {
    {
        std::lock_guard lock(mutex_);
        // Newest first. A found entry without a value is a removal and is returned as none, not
        // looked up further in the document.
        for (const auto* changes : {&pending_, &inFlight_}) {
            if (auto found = changes->find(key); found != changes->end())
                return found->second;
        }
    }
    // Nothing of the key is unwritten, so the document holds its last change.
    auto record = store_.snapshot();
    auto found = record->pullRequestDrafts.find(key);
    if (found == record->pullRequestDrafts.end())
        return std::nullopt;
    return found->second;
}

void PullRequestDraftWriter::finish() {
    queue_.drain();
}

void PullRequestDraftWriter::writePending() {
    {
        std::lock_guard lock(mutex_);
        inFlight_ = std::move(pending_);
        pending_.clear();
        // Reset under the same lock that takes the changes, so a write arriving after it queues a
        // new turn.
        scheduled_ = false;
    }
    try {
        store_.updatePersisting([&](AppMetadata& record) {
            for (const auto& [key, draft] : inFlight_) {
                if (draft)
                    record.pullRequestDrafts[key] = *draft;
                else
                    record.pullRequestDrafts.erase(key);
            }
        });
    } catch (...) {
        // Best effort: the composer keeps its text and its next change writes again.
    }
    std::lock_guard lock(mutex_);
    // Cleared after the document write, not before, or draft would briefly miss these changes.
    inFlight_.clear();
}

} // namespace corvanta
