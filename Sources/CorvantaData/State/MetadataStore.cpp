#include "CorvantaData/State/MetadataStore.h"

#include "CorvantaData/State/HeapReservation.h"
#include "CorvantaData/State/StateDocument.h"
#include "CorvantaDomain/Json/LargeBytes.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>

namespace corvanta {

namespace {

using Snapshot = std::shared_ptr<const AppMetadata>;
using Written = std::shared_ptr<const StateDocumentText>;

// Process-wide, shared by every store on every path.
struct Shared {
    // Held by an update from its load to its finished or failed write.
    std::mutex updateLock;
    // Held for one lookup or one replacement only, never across disk work, encoding or decoding.
    std::mutex cacheLock;
    std::unordered_map<std::string, Snapshot> cached;
    // The text last written for the cached record, by member, while it is the cached record: the
    // next write re-encodes only the members that changed. None for a record read from disk.
    std::unordered_map<std::string, Written> written;
    // Documents found present but unusable, with what was wrong: moved aside before their first
    // replacement so the user's prompts, drafts and loops survive one bad entry.
    std::map<std::string, std::string> unreadable;
};

Shared& shared() {
    static Shared instance;
    return instance;
}

// Set while this thread runs an update, to catch a mutation that calls the store again.
thread_local bool updatingOnThisThread = false;

struct Reading {
    AppMetadata record;
    std::optional<std::string> problem; // set when a file is there but yields no record
};

// The state folder is private to the user, so a link there is the user's own (the document kept in
// another folder, say): it is read through, and a write replaces the file it leads to, never the link.
std::string resolvedDocument(const std::string& path) {
    std::string current = path;
    // As many hops as the kernel follows; a longer chain or a loop stays a link, which reads as missing.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        std::error_code error;
        auto target = std::filesystem::read_symlink(current, error);
        if (error || target.empty())
            break;
        current = target.is_absolute() ? target.string()
                                       : (std::filesystem::path(fileio::parentOf(current)) / target).string();
    }
    return current;
}

Reading readDocument(const std::string& documentPath) {
    auto path = resolvedDocument(documentPath);
    auto data = fileio::readLarge(path);
    if (!data) {
        struct stat info {};
        int error = lstat(path.c_str(), &info) == 0 ? 0 : errno;
        // A regular file we cannot read still holds somebody's state; anything else is not ours to keep.
        if (error == 0 && S_ISREG(info.st_mode))
            return {AppMetadata(), "the file cannot be read"};
        return {AppMetadata(), std::nullopt};
    }
    try {
        // The record takes a little more memory than the document's text.
        HeapReservation reservation(data->size() / 2 * 3);
        return {decodeStateDocument(std::string_view(data->data(), data->size())), std::nullopt};
    } catch (const std::exception& error) {
        return {AppMetadata(), std::string(error.what())};
    }
}

Snapshot cachedSnapshot(const std::string& path) {
    auto& state = shared();
    std::lock_guard guard(state.cacheLock);
    auto it = state.cached.find(path);
    return it == state.cached.end() ? nullptr : it->second;
}

std::pair<Snapshot, Written> cachedSnapshotAndText(const std::string& path) {
    auto& state = shared();
    std::lock_guard guard(state.cacheLock);
    auto it = state.cached.find(path);
    if (it == state.cached.end())
        return {};
    auto text = state.written.find(path);
    return {it->second, text == state.written.end() ? nullptr : text->second};
}

Snapshot loadSnapshot(const std::string& path) {
    if (auto snapshot = cachedSnapshot(path))
        return snapshot;
    Reading reading = readDocument(path);
    auto snapshot = std::make_shared<const AppMetadata>(std::move(reading.record));
    auto& state = shared();
    {
        std::lock_guard guard(state.cacheLock);
        // A reading another thread stored meanwhile stays; both came from the same file.
        if (!state.cached.try_emplace(path, snapshot).second)
            return snapshot;
        if (reading.problem)
            state.unreadable.emplace(path, *reading.problem);
    }
    // Once a run, when the document is first read: the records are kept, so they are there each time.
    for (const auto& [key, record] : snapshot->unreadAutomation)
        PerformanceLog::recordMessage(fmt::format("The feedback loop record {} in the state document {} "
                                                  "could not be read. It is kept as it is.",
                                                  key, path),
                                      true, PerformanceLog::isEnabled());
    return snapshot;
}

// "20250304T050607Z": sorts by time and needs no quoting in a shell.
std::string compactStamp(Date date) {
    std::string stamp;
    for (char c : date.iso8601())
        if (c != '-' && c != ':')
            stamp += c;
    return stamp;
}

// Renames an unusable document (the file a link leads to, for a link) out of the way of the first
// write, never over an earlier one.
void moveUnreadableAside(const std::string& documentPath) {
    auto& state = shared();
    std::string problem;
    {
        std::lock_guard guard(state.cacheLock);
        auto it = state.unreadable.find(documentPath);
        if (it == state.unreadable.end())
            return;
        problem = it->second;
    }
    auto path = resolvedDocument(documentPath);
    std::string base = path + ".unreadable-" + compactStamp(Date::now());
    std::string aside = base;
    for (int attempt = 1;; ++attempt) {
        int result = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // A file system without the no-replace rename: check first, then rename.
            struct stat existing {};
            if (lstat(aside.c_str(), &existing) == 0)
                errno = EEXIST;
            else
                result = rename(path.c_str(), aside.c_str());
        }
        if (result == 0)
            break;
        int error = errno;
        if (error == EEXIST) {
            aside = fmt::format("{}-{}", base, attempt);
            continue;
        }
        if (error == ENOENT)
            aside.clear(); // gone already: nothing left to keep
        else
            throw std::system_error(error, std::generic_category(), path);
        break;
    }
    if (!aside.empty())
        PerformanceLog::recordMessage(
            fmt::format("The state document {} could not be read ({}). It was moved to {} and the state "
                        "started empty.",
                        path, problem, aside),
            true, PerformanceLog::isEnabled());
    std::lock_guard guard(state.cacheLock);
    state.unreadable.erase(documentPath);
}

} // namespace

AppMetadata MetadataStore::load() const {
    return *loadSnapshot(file);
}

std::shared_ptr<const AppMetadata> MetadataStore::snapshot() const {
    return loadSnapshot(file);
}

AppMetadata MetadataStore::loadFromDisk() const {
    return readDocument(file).record;
}

void MetadataStore::updatePersisting(const Mutation& mutation) const {
    assert(!updatingOnThisThread && "a state mutation must not update the state again");
    auto& state = shared();
    std::lock_guard guard(state.updateLock);
    updatingOnThisThread = true;
    struct Reset {
        ~Reset() { updatingOnThisThread = false; }
    } reset;

    Snapshot before = loadSnapshot(file);
    AppMetadata record = *before;
    mutation(record);
    recordAutomationActivity(record, *before);
    write(std::move(record));
}

void MetadataStore::update(const Mutation& mutation) const noexcept {
    try {
        updatePersisting(mutation);
    } catch (...) {
    }
}

void MetadataStore::write(AppMetadata record) const {
    record.enforceCacheCaps();
    // A loop record made anew replaces the one that did not read, also once it is removed again.
    for (const auto& [key, automation] : record.pullRequestAutomation)
        record.unreadAutomation.erase(key);
    auto [current, currentText] = cachedSnapshotAndText(file);
    auto text = std::make_shared<const StateDocumentText>(
        encodeStateDocument(record, current.get(), currentText.get()));
    if (current && text->changedMembers == 0)
        return;

    auto data = text->joinedBytes();
    std::filesystem::create_directories(fileio::parentOf(file));
    moveUnreadableAside(file);
    auto target = resolvedDocument(file);
    if (!fileio::writeAtomically(target, std::string_view(data.data(), data.size()), 0600))
        throw std::system_error(errno, std::generic_category(), target);

    auto stored = std::make_shared<const AppMetadata>(std::move(record));
    auto& state = shared();
    std::lock_guard guard(state.cacheLock);
    state.cached[file] = std::move(stored);
    state.written[file] = std::move(text);
}

} // namespace corvanta
