#include "CorvantaData/PullRequests/MetadataSnapshots.h"

#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace corvanta::MetadataSnapshots {

namespace {

// What identifies one version of the document: a write replaces the file by a new one.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    long changedSeconds = 0;
    long changedNanoseconds = 0;

    bool operator==(const Identity&) const = default;
};

Identity identity(const std::string& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0)
        return {};
    return {true,
            info.st_dev,
            info.st_ino,
            info.st_size,
            static_cast<long>(info.st_mtim.tv_sec),
            static_cast<long>(info.st_mtim.tv_nsec),
            static_cast<long>(info.st_ctim.tv_sec),
            static_cast<long>(info.st_ctim.tv_nsec)};
}

struct Entry {
    Identity identity;
    std::shared_ptr<const AppMetadata> record;
};

struct Shared {
    // Held for one lookup or one replacement, never across a load.
    std::mutex lock;
    std::unordered_map<std::string, Entry> entries;
};

Shared& shared() {
    static Shared instance;
    return instance;
}

} // namespace

std::shared_ptr<const AppMetadata> current(const MetadataStore& store) {
    auto& state = shared();
    // The identity is taken before the load: a write in between leaves a newer record under an older
    // identity, which the next read loads again, never the reverse.
    Identity now = identity(store.file);
    {
        std::lock_guard guard(state.lock);
        auto it = state.entries.find(store.file);
        if (it != state.entries.end() && it->second.identity == now && it->second.record)
            return it->second.record;
    }
    auto record = std::make_shared<const AppMetadata>(store.load());
    std::lock_guard guard(state.lock);
    state.entries[store.file] = Entry{now, record};
    return record;
}

void forget(const std::string& file) {
    auto& state = shared();
    std::lock_guard guard(state.lock);
    state.entries.erase(file);
}

} // namespace corvanta::MetadataSnapshots
