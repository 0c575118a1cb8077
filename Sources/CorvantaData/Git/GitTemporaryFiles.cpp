#include "CorvantaData/Git/GitTemporaryFiles.h"

#include "CorvantaDomain/Kit/Uuid.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta::gittemporary {

namespace {

// A UUID collision is practically impossible; the retries only cover a stale entry of the same name.
constexpr int attempts = 8;

std::string preparedDirectory() {
    auto folder = directory();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::system_error systemError(int code, const std::string& what) {
    return std::system_error(code, std::generic_category(), what);
}

} // namespace

std::string directory() {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = temporary && *temporary == '/' ? temporary : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string makeFolder(std::string_view prefix) {
    auto parent = preparedDirectory();
    int error = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto path = parent + "/" + std::string(prefix) + makeUuid();
        if (::mkdir(path.c_str(), 0700) == 0)
            return path;
        error = errno;
        if (error != EEXIST)
            break;
    }
    throw systemError(error, "Cannot create a temporary folder in " + parent);
}

void writeNewFile(const std::string& path, std::string_view content) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Could not make " + path);
    while (!content.empty()) {
        auto written = ::write(descriptor, content.data(), content.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            auto error = errno;
            ::close(descriptor);
            throw std::system_error(error, std::generic_category(), "Could not write " + path);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(descriptor);
}

std::string writeFile(std::string_view prefix, std::string_view suffix, std::string_view content) {
    auto parent = preparedDirectory();
    int error = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto path = parent + "/" + std::string(prefix) + makeUuid() + std::string(suffix);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = errno;
            if (error == EEXIST)
                continue;
            break;
        }
        std::size_t written = 0;
        while (written < content.size()) {
            auto count = ::write(fd, content.data() + written, content.size() - written);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        if (written == content.size() && ::close(fd) == 0)
            return path;
        if (error == 0)
            error = errno ? errno : EIO;
        if (written != content.size())
            ::close(fd);
        ::unlink(path.c_str());
        throw systemError(error, "Cannot write " + path);
    }
    throw systemError(error, "Cannot create a temporary file in " + parent);
}

void remove(const std::string& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace corvanta::gittemporary
