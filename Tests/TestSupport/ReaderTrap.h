#pragma once

#include <atomic>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvanta::testing {

// A named pipe that notes whether anything opened it for reading. Opened by nobody else, a pipe
// blocks its reader for ever; here a watcher stands ready as the writer, so a reader gets an empty
// file at once and the test fails on the note instead of hanging.
class ReaderTrap {
public:
    explicit ReaderTrap(std::string path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        watcher_ = std::thread([this] {
            for (;;) {
                // Blocks until a reader comes; closing at once gives that reader the end of the file.
                int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0)
                    close(fd);
                if (closing_)
                    return;
                opened_ = true;
            }
        });
    }
    ~ReaderTrap() {
        closing_ = true;
        // A reader of our own releases the watcher's open; it stays open until the watcher has gone, so
        // the watcher cannot start another open that nobody would release.
        int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        watcher_.join();
        if (fd >= 0)
            close(fd);
    }
    ReaderTrap(const ReaderTrap&) = delete;
    ReaderTrap& operator=(const ReaderTrap&) = delete;

    const std::string& path() const { return path_; }
    bool wasOpened() const { return opened_; }

private:
    std::string path_;
    std::atomic<bool> closing_ = false;
    std::atomic<bool> opened_ = false;
    std::thread watcher_;
};

} // namespace corvanta::testing
