/*
 * Reduces batches of changed paths to a set of short keys that a caller takes away in one go, and
 * keeps the flags for watching and started. record() passes each path through key() and
 * consumeChangedPaths() empties the set, both under the box's mutex.
 */
#include "CorvantaData/Platform/WorkspaceWatcher.h"

#include <utility>

namespace corvanta {

std::optional<std::string> WorkspaceWatcher::ChangeBox::key(std::string_view path) const {
    for (const auto& root : roots_) {
        if (!path.starts_with(root))
            continue;
        std::string_view rest = path.substr(root.size());
        if (!rest.empty() && rest.front() != '/')
            continue; // only shares a beginning with the root
        std::string key = root;
        int taken = 0;
        // With root /w, the path /w/a//b/c gives /w/a/b, because repeated slashes are skipped, and
        // /w itself gives /w.
        while (taken < 2 && !rest.empty()) {
            size_t start = rest.find_first_not_of('/');
            if (start == std::string_view::npos)
                break;
            rest.remove_prefix(start);
            size_t end = rest.find('/');
            key += '/';
            key += rest.substr(0, end);
            ++taken;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        }
        return key;
    }
    return std::nullopt;
}

void WorkspaceWatcher::ChangeBox::record(const std::vector<std::string>& paths) {
    std::lock_guard lock(mutex_);
    for (const auto& path : paths)
        if (auto found = key(path))
            changed_.insert(std::move(*found));
}

std::set<std::string> WorkspaceWatcher::ChangeBox::consume() {
    std::lock_guard lock(mutex_);
    // Taking and emptying happen under one lock, so a key recorded concurrently lands in this
    // result or the next.
    return std::exchange(changed_, {});
}

bool WorkspaceWatcher::isWatching() const {
    std::lock_guard lock(watchingMutex_);
    return watching_;
}

std::set<std::string> WorkspaceWatcher::consumeChangedPaths() {
    return box_->consume();
}

void WorkspaceWatcher::streamWatching() {
    std::lock_guard lock(watchingMutex_);
    watching_ = true;
}

void WorkspaceWatcher::streamFailed() {
    {
        // The inner block releases this mutex before startedMutex_ is taken, so the two are not
        // nested here.
        std::lock_guard lock(watchingMutex_);
        watching_ = false;
    }
    std::lock_guard lock(startedMutex_);
    started_ = false;
}

} // namespace corvanta
