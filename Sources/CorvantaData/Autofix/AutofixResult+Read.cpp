#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaData/Autofix/AutofixResult+Read.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Json/Json.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr const char* notReadable = "The autofix result is not a readable regular file";
constexpr const char* notBounded = "The autofix result is not a bounded regular file";

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

std::optional<AutofixResult> readAutofixResult(const std::string& root, std::string_view relative) {
    auto slash = relative.rfind('/');
    auto folderPath = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    auto name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    // Folder by folder without following a link, as the prompts beside it are written; the file is
    // opened non-blocking so a planted named pipe cannot stall the refresh.
    std::optional<SharedFolder> folder;
    int fd = -1;
    try {
        folder = SharedFolder::openExisting(root, folderPath);
        if (!folder)
            return std::nullopt;
        fd = folder->openEntry(name);
    } catch (const std::system_error&) {
        throw SessionServiceError(notReadable);
    }
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw SessionServiceError(notReadable);
    }
    Descriptor owned{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > static_cast<off_t>(autofixResultLimit))
        throw SessionServiceError(notBounded);

    // One byte more than the limit, so a file that grew after fstat is caught.
    std::string bytes(autofixResultLimit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "read autofix result");
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    if (bytes.empty() || bytes.size() > autofixResultLimit)
        throw SessionServiceError(notBounded);
    return autofixResultFromJson(json::parse(bytes));
}

} // namespace corvanta
