#include "CorvantaData/Agents/AgentFiles.h"

#include "CorvantaDomain/Kit/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::AgentFiles {

int openRegular(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

std::optional<std::string> readHead(const std::string& path, std::size_t limit) {
    int descriptor = openRegular(path);
    if (descriptor < 0)
        return std::nullopt;
    std::string content;
    std::size_t chunk = std::min<std::size_t>(limit, 65536);
    while (content.size() < limit) {
        std::size_t offset = content.size();
        content.resize(offset + std::min(chunk, limit - offset));
        ssize_t count = read(descriptor, content.data() + offset, content.size() - offset);
        if (count < 0 && errno == EINTR) {
            content.resize(offset);
            continue;
        }
        content.resize(offset + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
        if (count < 0 && offset == 0) {
            close(descriptor);
            return std::nullopt;
        }
        if (count <= 0)
            break;
    }
    close(descriptor);
    return content;
}

std::optional<std::string_view> decodedHead(std::string_view bytes) {
    for (int dropped = 0; dropped <= 3 && static_cast<std::size_t>(dropped) <= bytes.size(); ++dropped) {
        auto text = bytes.substr(0, bytes.size() - static_cast<std::size_t>(dropped));
        if (utf8::isValid(text))
            return text;
    }
    return std::nullopt;
}

} // namespace corvanta::AgentFiles
