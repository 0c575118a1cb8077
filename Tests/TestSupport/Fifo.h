#pragma once

#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::testing {

// A named pipe that lets a test and a child process wait for each other without sleeping.
class Fifo {
public:
    explicit Fifo(std::string path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
    }
    const std::string& path() const { return path_; }

    // Waits until the child opens the pipe for reading, then hands it one line.
    void send(const std::string& line = "go") const {
        int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("open fifo failed");
        std::string text = line + "\n";
        [[maybe_unused]] auto written = write(fd, text.data(), text.size());
        close(fd);
    }

    // Waits until the child has opened the pipe for writing and closed it again; returns what it wrote.
    std::string receive() const {
        int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("open fifo failed");
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        return text;
    }

private:
    std::string path_;
};

} // namespace corvanta::testing
