#pragma once

#include "CorvantaData/Agents/DirectoryWake.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvanta {

// Folder watches shared by everyone who waits on a folder: one watch per folder, however many
// waiters, released with the last of them.
class DirectoryChanges {
public:
    // A wake rung at every change in the folder (created first when missing), kept alive with the
    // folder's watch as long as the returned pointer; none when the folder cannot be watched.
    std::shared_ptr<DirectoryWake> directoryChanges(const std::string& directory);
    // The folders watched at the moment.
    std::size_t watchedFolders() const;

private:
    struct Watch;
    struct Subscription;

    mutable std::mutex mutex_;
    std::map<std::string, std::weak_ptr<Watch>> watches_;
};

} // namespace corvanta
