/*
 * Lets many waiters share one watch per folder. The map holds weak pointers only; each returned
 * wake owns a subscription, which owns the watch, so dropping the last wake ends the watch. One
 * mutex guards the map, and another in each watch guards its list of wakes.
 */
#include "CorvantaData/Sessions/Overview/DirectoryChanges.h"

#include "CorvantaData/Agents/DirectoryWatch.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace corvanta {

struct DirectoryChanges::Watch {
    std::mutex mutex;
    std::vector<std::shared_ptr<DirectoryWake>> wakes;
    // Last, so that its thread has ended before the wakes go.
    std::unique_ptr<DirectoryWatch> watch;

    void ringAll() {
        std::lock_guard lock(mutex);
        for (const auto& wake : wakes)
            wake->ring();
    }
};

struct DirectoryChanges::Subscription {
    std::shared_ptr<Watch> watch;
    std::shared_ptr<DirectoryWake> wake = std::make_shared<DirectoryWake>();

    // The lock ends with the destructor's body, before the members go; releasing watch may destroy
    // the very mutex it held.
    ~Subscription() {
        std::lock_guard lock(watch->mutex);
        std::erase(watch->wakes, wake);
    }
};

std::shared_ptr<DirectoryWake> DirectoryChanges::directoryChanges(const std::string& directory) {
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    std::lock_guard lock(mutex_);
    // operator[] adds an empty entry for a new folder, hence the erase when the watch cannot
    // start.
    auto watch = watches_[directory].lock();
    if (!watch) {
        watch = std::make_shared<Watch>();
        // The watch's thread ends before the Watch does, so the plain pointer stays good.
        watch->watch = DirectoryWatch::start(directory, [raw = watch.get()] { raw->ringAll(); });
        if (!watch->watch) {
            watches_.erase(directory);
            return nullptr;
        }
        watches_[directory] = watch;
    }
    auto subscription = std::make_shared<Subscription>();
    subscription->watch = watch;
    {
        std::lock_guard wakesLock(watch->mutex);
        watch->wakes.push_back(subscription->wake);
    }
    std::erase_if(watches_, [](const auto& entry) { return entry.second.expired(); });
    // The aliasing constructor points at the wake but shares ownership of the whole subscription.
    return std::shared_ptr<DirectoryWake>(subscription, subscription->wake.get());
}

std::size_t DirectoryChanges::watchedFolders() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(watches_, [](const auto& entry) { return !entry.second.expired(); }));
}

} // namespace corvanta
