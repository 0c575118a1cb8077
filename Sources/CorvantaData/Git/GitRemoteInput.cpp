#include "CorvantaData/Git/GitRemoteInput.h"

#include "CorvantaData/Git/GitInput.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <fmt/format.h>

namespace corvanta::gitremoteinput {

bool isValidURL(std::string_view url) {
    if (url.empty() || url.front() == '-')
        return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool isValidRemote(std::string_view remote) {
    return GitHubRemote::isURL(remote) ? isValidURL(remote) : gitinput::isValidRemoteName(remote);
}

void requireURL(std::string_view url) {
    if (!isValidURL(url))
        throw GitInputError(fmt::format("\"{}\" is not a valid remote URL.", url));
}

void requireRemote(std::string_view remote) {
    if (!isValidRemote(remote))
        throw GitInputError(fmt::format("\"{}\" is not a valid remote.", remote));
}

} // namespace corvanta::gitremoteinput
