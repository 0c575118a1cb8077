/*
 * Watches one folder through inotify on a thread of its own and calls `changed` after each batch
 * of events. `start` sets up both descriptors before the object exists, and the destructor ends
 * the thread through an eventfd. Subfolders' contents are not watched.
 */
#include "CorvantaData/Agents/DirectoryWatch.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvanta {

std::unique_ptr<DirectoryWatch> DirectoryWatch::start(const std::string& directory,
                                                      std::function<void()> changed) {
    int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0)
        return nullptr;
    // IN_ONLYDIR makes the watch fail on anything but a folder, so `start` then returns null.
    constexpr uint32_t mask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
    int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0 || inotify_add_watch(notify, directory.c_str(), mask) < 0) {
        close(notify);
        if (stop >= 0)
            close(stop);
        return nullptr;
    }
    return std::unique_ptr<DirectoryWatch>(new DirectoryWatch(notify, stop, std::move(changed)));
}

DirectoryWatch::DirectoryWatch(int notify, int stop, std::function<void()> changed)
    : notify_(notify), stop_(stop), changed_(std::move(changed)) {
    // Started last, since `run` uses the other fields at once.
    thread_ = std::thread([this] { run(); });
}

DirectoryWatch::~DirectoryWatch() {
    uint64_t one = 1;
    [[maybe_unused]] auto written = write(stop_, &one, sizeof one);
    // The join must come before the descriptors are closed, as the thread still polls them. It
    // waits for a running `changed`, which therefore must not destroy this object.
    thread_.join();
    close(notify_);
    close(stop_);
}

void DirectoryWatch::run() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        pollfd descriptors[2] = {{notify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Stop is checked first, so pending events cause no further call.
        if (descriptors[1].revents)
            return;
        bool gone = false, any = false;
        // Reads until the non-blocking descriptor is empty, so a burst of events leads to one
        // call.
        for (;;) {
            ssize_t count = read(notify_, buffer, sizeof buffer);
            if (count <= 0)
                break;
            any = true;
            for (char* at = buffer; at < buffer + count;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                gone = gone || (event->mask & IN_IGNORED);
                at += sizeof(inotify_event) + event->len;
            }
        }
        if (any)
            changed_();
        // The folder was removed or moved away: nothing more will come.
        if (gone)
            return;
    }
}

} // namespace corvanta
