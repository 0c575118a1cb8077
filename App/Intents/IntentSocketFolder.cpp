/*
 * Chooses the socket's folder from the environment and insists that it belongs to this account
 * alone. makePrivate creates it when missing, existsPrivately only looks, and both hand an
 * existing folder to checkPrivate, which throws rather than repairs.
 */
#include "Intents/IntentSocketFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

std::string absoluteOr(const std::map<std::string, std::string>& variables, const std::string& name,
                       std::string fallback) {
    auto found = variables.find(name);
    if (found == variables.end() || !found->second.starts_with('/'))
        return fallback;
    std::string value = found->second;
    // "/run/user/1000/" becomes "/run/user/1000", while a lone "/" stays.
    while (value.size() > 1 && value.ends_with('/'))
        value.pop_back();
    return value;
}

[[noreturn]] void refuse(const std::string& path) {
    throw IntentTransportError("The folder " + path +
                               " is not private: it must be a folder of your own that only you may open "
                               "(mode 0700). Remove it, or set XDG_RUNTIME_DIR to a private folder.");
}

// The status comes from lstat, which does not follow links, so a link fails the directory test.
// The mask 07777 also covers the set-id and sticky bits: 0750 and 01700 are both refused.
void checkPrivate(const std::string& path, const struct stat& status) {
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 07777) != 0700)
        refuse(path);
}

} // namespace

IntentSocketFolder IntentSocketFolder::from(const std::map<std::string, std::string>& variables) {
    auto runtime = absoluteOr(variables, "XDG_RUNTIME_DIR", "");
    if (!runtime.empty())
        return {runtime + "/corvanta"};
    // A temporary folder may be shared between accounts, so the uid keeps their names apart: user
    // 1000 with neither variable set gets /tmp/corvanta-1000.
    return {absoluteOr(variables, "TMPDIR", "/tmp") + "/corvanta-" + std::to_string(geteuid())};
}

void IntentSocketFolder::makePrivate() const {
    // Only a folder made here has its mode set; one that already exists is judged as it stands.
    if (::mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the mode is checked exactly below.
        ::chmod(path.c_str(), 0700);
    } else if (errno != EEXIST) {
        throw IntentTransportError("Could not create the folder " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw IntentTransportError("Could not read the folder " + path + ": " + std::strerror(errno));
    checkPrivate(path, status);
}

bool IntentSocketFolder::existsPrivately() const {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return false;
        throw IntentTransportError("Could not read the folder " + path + ": " + std::strerror(errno));
    }
    checkPrivate(path, status);
    return true;
}

} // namespace corvanta
