#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corvanta {

// Calls back, on a thread of its own, each time entries of one folder are created, written, moved
// or removed (one call per batch of changes read together). Stops when destroyed.
class DirectoryWatch {
public:
    // None when the folder cannot be watched (missing, not a folder, no inotify left).
    static std::unique_ptr<DirectoryWatch> start(const std::string& directory, std::function<void()> changed);

    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

private:
    DirectoryWatch(int notify, int stop, std::function<void()> changed);
    void run();

    int notify_;
    int stop_;
    std::function<void()> changed_;
    std::thread thread_;
};

} // namespace corvanta
