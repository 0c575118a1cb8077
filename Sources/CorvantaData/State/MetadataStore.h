#pragma once

// The only way to read or change the persisted state record. Reads come from a process-wide
// in-memory copy after the first disk read; every change is a read-modify-write of the whole record
// under one process-wide lock, written atomically and only when the trimmed result differs from
// what was last stored. Copies of a store, and separate stores on the same path, are interchangeable:
// all state lives in process-wide statics keyed by the path.

#include "CorvantaData/State/AppMetadata.h"

#include <functional>
#include <memory>
#include <string>

namespace corvanta {

struct MetadataStore {
    std::string file; // absolute path of the state document

    explicit MetadataStore(std::string file) : file(std::move(file)) {}

    // A change of the whole record: synchronous, it must not call updatePersisting, update or
    // resetFeedbackLoops (the lock is not recursive; debug builds assert), but may call load.
    using Mutation = std::function<void(AppMetadata&)>;

    // The current record as an independent copy. Never fails: a missing, unreadable or undecodable
    // document yields the empty record.
    AppMetadata load() const;
    // The current record shared read-only, without a copy: for many small reads in a row.
    std::shared_ptr<const AppMetadata> snapshot() const;
    // Applies the mutation to the current record and stores the result. Throws the write's failure
    // (std::system_error, std::filesystem::filesystem_error, JsonError) unchanged; the stored record
    // then stays as it was.
    void updatePersisting(const Mutation& mutation) const;
    // updatePersisting with any failure dropped.
    void update(const Mutation& mutation) const noexcept;
    // Clears the feedback-loop state the previous run left in every automation record; run once at
    // start-up, before anything else reads the state.
    void resetFeedbackLoops() const noexcept;

    // The document as it is on disk, bypassing the in-memory copy; the empty record when it is
    // missing or cannot be read.
    AppMetadata loadFromDisk() const;

    bool operator==(const MetadataStore&) const = default;

private:
    void write(AppMetadata record) const;
    // Lets every automation record log what the mutation changed in it.
    static void recordAutomationActivity(AppMetadata& record, const AppMetadata& before);
};

} // namespace corvanta
