#include "CorvantaData/Platform/ChangeCoalescer.h"
#include "CorvantaData/Platform/WorkspaceWatcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvanta {

namespace {

// Changes inside a folder; the folder's own removal or move matters for keeping the map of
// watches right.
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder holding `path`, by its text; absent for the top.
std::optional<std::string> parentOf(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return std::nullopt;
    size_t slash = path.rfind('/', end);
    if (slash == std::string::npos)
        return std::nullopt;
    size_t parentEnd = path.find_last_not_of('/', slash);
    return parentEnd == std::string::npos ? std::string("/") : path.substr(0, parentEnd + 1);
}

} // namespace

// The watcher's event stream: one inotify instance and the thread that reads it. It lives until the
// watcher goes, or ends by itself when the kernel's watch limit is reached.
class WorkspaceWatcher::Stream {
public:
    explicit Stream(WorkspaceWatcher& owner)
        : owner_(owner), box_(owner.box_), options_(owner.options_), coalescer_(options_.latency) {
        if (!options_.addWatch)
            options_.addWatch = [](int descriptor, const char* path, uint32_t mask) {
                return inotify_add_watch(descriptor, path, mask);
            };
        stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }

    ~Stream() {
        stopping_ = true;
        if (stopEvent_ >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] auto written = write(stopEvent_, &one, sizeof one);
        }
        if (thread_.joinable())
            thread_.join();
        if (stopEvent_ >= 0)
            close(stopEvent_);
    }

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

private:
    enum class Outcome { stopped, failed };

    void run() {
        try {
            Outcome outcome = watchAndRead();
            if (inotify_ >= 0)
                close(inotify_);
            inotify_ = -1;
            if (outcome == Outcome::failed) {
                // Mostly the watch limit. Whatever changes from here on would go unseen: every root
                // counts as changed, and the watcher says it is not watching, so that callers read
                // everything themselves.
                box_->record(box_->roots());
                owner_.streamFailed();
                notify();
            }
        } catch (...) {
            if (inotify_ >= 0)
                close(inotify_);
            inotify_ = -1;
            owner_.streamFailed();
            notify();
        }
    }

    void notify() {
        if (options_.observer)
            options_.observer();
    }

    Outcome watchAndRead() {
        if (stopEvent_ < 0)
            return Outcome::failed;
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0)
            return Outcome::failed;
        const auto& roots = box_->roots();
        rootWatches_.assign(roots.size(), -1);
        for (size_t index = 0; index < roots.size(); ++index)
            pending_.insert(index);
        if (!armPendingRoots(false))
            return stopping_ ? Outcome::stopped : Outcome::failed;
        if (stopping_)
            return Outcome::stopped;
        // The folders were watched one after another; changes made meanwhile in a folder not yet
        // watched would be lost without this.
        box_->record(roots);
        owner_.streamWatching();
        notify();

        for (;;) {
            int timeout = -1;
            if (auto deadline = coalescer_.deadline()) {
                auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - ChangeCoalescer::Clock::now());
                timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            }
            pollfd watched[2] = {{stopEvent_, POLLIN, 0}, {inotify_, POLLIN, 0}};
            if (poll(watched, 2, timeout) < 0 && errno != EINTR)
                return Outcome::failed;
            if (stopping_ || watched[0].revents != 0)
                return Outcome::stopped;
            if (watched[1].revents != 0 && !readEvents())
                return stopping_ ? Outcome::stopped : Outcome::failed;
            if (coalescer_.isDue(ChangeCoalescer::Clock::now())) {
                box_->record(coalescer_.take());
                notify();
            }
        }
    }

    // Reads every waiting event; false when a new folder could not be watched.
    bool readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        bool rescan = false;
        bool rootsMayHaveAppeared = false;
        for (;;) {
            ssize_t got = read(inotify_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (!handle(*event, rescan, rootsMayHaveAppeared))
                    return false;
            }
        }
        if (rescan) {
            // Creations were lost with the overflow: pick up every folder that has no watch yet.
            for (size_t index = 0; index < rootWatches_.size(); ++index)
                if (rootWatches_[index] >= 0 && !watchTree(box_->roots()[index], false))
                    return false;
            rootsMayHaveAppeared = true;
        }
        if ((rootsMayHaveAppeared || std::exchange(rootLost_, false)) && !pending_.empty())
            return armPendingRoots(true);
        return true;
    }

    bool handle(const inotify_event& event, bool& rescan, bool& rootsMayHaveAppeared) {
        auto now = ChangeCoalescer::Clock::now();
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& root : box_->roots())
                coalescer_.add(root, now);
            rescan = true;
            return true;
        }
        if (approach_.contains(event.wd) &&
            (event.mask & (IN_CREATE | IN_MOVED_TO | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
            if (event.mask & IN_IGNORED)
                approach_.erase(event.wd);
            rootsMayHaveAppeared = true;
        }
        auto found = pathOf_.find(event.wd);
        if (found == pathOf_.end())
            return true; // a watch already given up
        const std::string folder = found->second;
        if (event.mask & IN_IGNORED) {
            forget(event.wd);
            return true;
        }
        if (event.mask & IN_MOVE_SELF) {
            // A root moved elsewhere; folders below a root are handled through their parent's event.
            for (size_t index = 0; index < rootWatches_.size(); ++index)
                if (rootWatches_[index] == event.wd)
                    unwatchTree(folder);
            return true;
        }
        if (event.mask & IN_DELETE_SELF)
            return true;
        coalescer_.add(folder, now);
        if (event.len == 0 || !(event.mask & IN_ISDIR))
            return true;
        std::string child = folder + "/" + event.name;
        if (event.mask & IN_MOVED_FROM)
            unwatchTree(child);
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            rootsMayHaveAppeared = true;
            // Its contents may have been filled before its watch was set: they count as changed.
            if (!watchTree(child, true))
                return false;
        }
        return true;
    }

    // Watches `top` and every folder below it (symbolic links are not followed below a root), giving
    // the watch of `top` itself in `topWatch`. False when the watch limit was reached or the watcher
    // is stopping.
    bool watchTree(const std::string& top, bool reportFolders, int* topWatch = nullptr) {
        std::vector<std::string> folders{top};
        std::set<int> visited;
        bool isTop = true;
        while (!folders.empty()) {
            if (stopping_)
                return false;
            std::string folder = std::move(folders.back());
            folders.pop_back();
            bool atTop = std::exchange(isTop, false);
            int wd = options_.addWatch(inotify_, folder.c_str(), watchMask | (atTop ? 0 : IN_DONT_FOLLOW));
            if (wd < 0) {
                if (errno == ENOSPC || errno == ENOMEM)
                    return false;
                continue; // gone already, not a folder, or not ours to read: nothing to watch
            }
            if (atTop && topWatch)
                *topWatch = wd;
            if (!visited.insert(wd).second)
                continue; // the same folder reached twice (a mount inside the tree)
            // A folder watched under two roots keeps the first root's text.
            if (pathOf_.emplace(wd, folder).second)
                watchOf_[folder] = wd;
            if (reportFolders)
                coalescer_.add(folder, ChangeCoalescer::Clock::now());
            DIR* directory = opendir(folder.c_str());
            if (!directory)
                continue;
            while (dirent* entry = readdir(directory)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                std::string child = folder + "/" + entry->d_name;
                bool folderEntry = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info {};
                    folderEntry = lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                }
                if (folderEntry)
                    folders.push_back(std::move(child));
            }
            closedir(directory);
        }
        return true;
    }

    void unwatchTree(const std::string& top) {
        std::vector<int> gone;
        if (auto found = watchOf_.find(top); found != watchOf_.end())
            gone.push_back(found->second);
        std::string prefix = top + "/";
        for (auto it = watchOf_.lower_bound(prefix); it != watchOf_.end() && it->first.starts_with(prefix);
             ++it)
            gone.push_back(it->second);
        for (int wd : gone) {
            if (!approach_.contains(wd))
                inotify_rm_watch(inotify_, wd);
            forget(wd);
        }
    }

    // Drops a watch from the maps; a root that loses its watch waits to appear again.
    void forget(int wd) {
        auto found = pathOf_.find(wd);
        if (found == pathOf_.end())
            return;
        if (auto byPath = watchOf_.find(found->second); byPath != watchOf_.end() && byPath->second == wd)
            watchOf_.erase(byPath);
        pathOf_.erase(found);
        for (size_t index = 0; index < rootWatches_.size(); ++index)
            if (rootWatches_[index] == wd) {
                rootWatches_[index] = -1;
                pending_.insert(index);
                coalescer_.add(box_->roots()[index], ChangeCoalescer::Clock::now());
                rootLost_ = true;
            }
    }

    // Watches every root that exists and, for each one that does not, its nearest existing
    // ancestor, so that its creation is noticed. False when the watch limit was reached.
    bool armPendingRoots(bool report) {
        const auto& roots = box_->roots();
        for (auto it = pending_.begin(); it != pending_.end();) {
            const std::string& root = roots[*it];
            int rootWatch = -1;
            // Each round either watches the root or an ancestor closer to it; a folder created
            // while its parent's watch was being set is caught by the next round.
            for (int round = 0; round < 64; ++round) {
                if (isDirectory(root)) {
                    if (!watchTree(root, report, &rootWatch))
                        return false;
                    break; // watched, or a root we may not read: it stays waiting
                }
                std::optional<std::string> ancestor = parentOf(root);
                while (ancestor && !isDirectory(*ancestor))
                    ancestor = parentOf(*ancestor);
                if (!ancestor)
                    break;
                int wd = options_.addWatch(inotify_, ancestor->c_str(), watchMask);
                if (wd < 0) {
                    if (errno == ENOSPC || errno == ENOMEM)
                        return false;
                    break;
                }
                approach_.insert(wd);
                if (!nextStepExists(root, *ancestor))
                    break; // its creation will wake us
            }
            if (rootWatch >= 0) {
                rootWatches_[*it] = rootWatch;
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        if (pending_.empty()) {
            for (int wd : approach_)
                if (!pathOf_.contains(wd))
                    inotify_rm_watch(inotify_, wd);
            approach_.clear();
        }
        return true;
    }

    // Whether the folder one step from `ancestor` towards `root` exists by now.
    static bool nextStepExists(const std::string& root, const std::string& ancestor) {
        std::string candidate = root;
        for (auto step = parentOf(root); step && step->size() > ancestor.size(); step = parentOf(*step))
            candidate = *step;
        return isDirectory(candidate);
    }

    WorkspaceWatcher& owner_;
    std::shared_ptr<ChangeBox> box_;
    Options options_;
    ChangeCoalescer coalescer_;
    std::atomic<bool> stopping_ = false;
    int stopEvent_ = -1;
    int inotify_ = -1;
    std::map<int, std::string> pathOf_;
    std::map<std::string, int> watchOf_;
    std::vector<int> rootWatches_;
    std::set<size_t> pending_;
    std::set<int> approach_;
    bool rootLost_ = false;
    std::thread thread_;
};

WorkspaceWatcher::WorkspaceWatcher(std::vector<std::string> roots)
    : WorkspaceWatcher(std::move(roots), Options{}) {}

WorkspaceWatcher::WorkspaceWatcher(std::vector<std::string> roots, Options options)
    : box_(std::make_shared<ChangeBox>(std::move(roots))), options_(std::move(options)) {}

WorkspaceWatcher::~WorkspaceWatcher() {
    std::unique_ptr<Stream> stream;
    {
        std::lock_guard lock(startedMutex_);
        stream = std::move(stream_);
    }
}

void WorkspaceWatcher::start() {
    std::unique_ptr<Stream> finished;
    {
        std::lock_guard lock(startedMutex_);
        if (started_)
            return;
        started_ = true;
        finished = std::move(stream_);
        stream_ = std::make_unique<Stream>(*this);
    }
}

} // namespace corvanta
