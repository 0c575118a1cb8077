/*
 * Works out beforehand which file a child will run for a command word, by walking the PATH in the
 * child's own entries. Each doubtful case ends in nullopt, which leaves the search to the
 * environment program. Nothing is cached, so each call asks the file system again.
 */
#include "CorvantaData/Processes/ExecutableSearch.h"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

// The C library's search path when the environment names none.
constexpr std::string_view defaultSearchPath = "/bin:/usr/bin";

// The view points into `environment` or the constant, so the vector must outlive it.
std::string_view searchPath(const std::vector<std::string>& environment) {
    constexpr std::string_view prefix = "PATH=";
    for (const auto& entry : environment)
        if (std::string_view(entry).starts_with(prefix))
            return std::string_view(entry).substr(prefix.size());
    return defaultSearchPath;
}

// AT_EACCESS checks with the effective user and group, as starting a program does; plain access()
// would use the real ones.
bool isRunnableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

} // namespace

std::optional<std::string> searchedExecutable(const std::string& name,
                                              const std::vector<std::string>& environment) {
    if (name.empty() || name.front() == '-' || name.find('=') != std::string::npos)
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return name;
    auto path = searchPath(environment);
    while (true) {
        auto end = path.find(':');
        // With no colon left, `end` is npos and the whole rest is taken. For "/a:/b", "/a" is
        // tried first, then three characters are removed and "/b" remains.
        auto folder = path.substr(0, end);
        // An empty or relative entry is read from the child's own working folder.
        if (!folder.starts_with('/'))
            return std::nullopt;
        auto candidate = std::string(folder) + "/" + name;
        if (isRunnableFile(candidate))
            return candidate;
        if (end == std::string_view::npos)
            return std::nullopt;
        path.remove_prefix(end + 1);
    }
}

} // namespace corvanta
