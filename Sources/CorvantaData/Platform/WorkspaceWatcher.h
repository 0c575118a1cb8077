#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Tells which repositories and worktrees changed on disk since the last question. Every folder below
// the roots is watched with inotify (folders that appear later as well); each changed folder is
// reduced to a key: its root, or the root and one or two components below it.
class WorkspaceWatcher {
public:
    // The keys collected since the last consume, shared with the event thread.
    class ChangeBox {
    public:
        explicit ChangeBox(std::vector<std::string> roots) : roots_(std::move(roots)) {}

        const std::vector<std::string>& roots() const { return roots_; }

        // The key of a changed path under the first root, in order, that it equals or lies below;
        // absent when it lies under none (a path that merely begins with a root's text does not).
        std::optional<std::string> key(std::string_view path) const;
        // Adds the keys of one batch of changed paths, under one hold of the lock.
        void record(const std::vector<std::string>& paths);
        std::set<std::string> consume();

    private:
        std::vector<std::string> roots_;
        std::mutex mutex_;
        std::set<std::string> changed_;
    };

    using AddWatch = std::function<int(int descriptor, const char* path, uint32_t mask)>;

    struct Options {
        // How long changes gather after the first one before they are recorded as one batch.
        std::chrono::milliseconds latency{500};
        // inotify_add_watch when empty; replaceable so that the kernel's watch limit can be reached.
        AddWatch addWatch;
        // Called on the watcher's thread after each recorded batch and when starting ends either way.
        std::function<void()> observer;
    };

    explicit WorkspaceWatcher(std::vector<std::string> roots);
    WorkspaceWatcher(std::vector<std::string> roots, Options options);
    ~WorkspaceWatcher();
    WorkspaceWatcher(const WorkspaceWatcher&) = delete;
    WorkspaceWatcher& operator=(const WorkspaceWatcher&) = delete;

    // Starts watching on a thread of the watcher's own and returns at once; does nothing when
    // already started. Watching begins once every folder below the roots has its watch, and then
    // every root is recorded as changed, since the folders were not all watched from the same
    // moment. When the watches cannot all be set (the kernel's limit on watches), the watcher goes
    // back to not started, so that a later start() tries again.
    void start();
    bool isWatching() const;
    std::set<std::string> consumeChangedPaths();

private:
    class Stream;

    void streamWatching();
    void streamFailed();

    std::shared_ptr<ChangeBox> box_;
    Options options_;
    mutable std::mutex startedMutex_;
    bool started_ = false;
    std::unique_ptr<Stream> stream_; // guarded by startedMutex_
    mutable std::mutex watchingMutex_;
    bool watching_ = false;
};

} // namespace corvanta
