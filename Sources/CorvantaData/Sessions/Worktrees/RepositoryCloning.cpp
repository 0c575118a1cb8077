#include "CorvantaData/Sessions/Worktrees/RepositoryCloning.h"

#include "CorvantaData/GitHub/GhVersionGate.h"
#include "CorvantaData/GitHub/GitHubOutage.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/UserInfoRedaction.h"

#include <algorithm>
#include <fmt/format.h>
#include <sys/stat.h>

namespace corvanta {

namespace {

enum class Occupant { nothing, link, something };

Occupant occupant(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? Occupant::nothing : Occupant::something;
    return S_ISLNK(info.st_mode) ? Occupant::link : Occupant::something;
}

// The listing's names, or its failure's reason.
template <typename List> OwnerListing listing(List list) {
    try {
        return {list(), std::nullopt};
    } catch (const std::exception& error) {
        return {{}, OwnerListing::reason(error)};
    } catch (...) {
        return {{}, "gh failed without saying why."};
    }
}

} // namespace

std::string OwnerListing::reason(const std::exception& error) {
    std::string text = error.what();
    // gh's own words: the notice is about why, and the command is the finder's, not the user's.
    if (const auto* command = dynamic_cast<const CommandError*>(&error)) {
        // env, which starts every command, answers 127 when it finds no such program on the path.
        if (command->result.status == 127 && command->command.starts_with("gh "))
            return fmt::format("gh is not installed: Corvanta needs gh {}.{} or later. Install a current gh "
                               "from GitHub's package repository (https://cli.github.com).",
                               GhVersionGate::needed[0], GhVersionGate::needed[1]);
        text = redactingUserInfo(command->detail());
    }
    text = std::string(unicode::trimmed(text));
    const auto lowered = unicode::lowercased(text);
    // gh asks for a sign-in in these words, and answers 401 to a token that no longer holds.
    if (lowered.find("gh auth login") != std::string::npos || lowered.find("http 401") != std::string::npos)
        return "gh is not signed in: run `gh auth login` in a terminal, then open the finder again.";
    if (GitHubOutage::isOffline(error) || GitHubOutage::isLikely(text))
        return "GitHub cannot be reached: the machine is offline, or GitHub is down.";
    return text.empty() ? "gh failed without saying why." : text;
}

std::string RepositoryCloning::folder() const {
    auto directory = paths.repositoriesDirectory(*defaults);
    // A new workspace has no repositories folder until the first clone, yet the clone is made in it. One
    // level only, and an entry already there (a link included) is left as it is; what cannot be made is
    // reported by the run that needs it.
    ::mkdir(directory.c_str(), 0777);
    return directory;
}

OwnerListing RepositoryCloning::organisations() const {
    return listing([&] { return github.organisations(); });
}

OwnerListing RepositoryCloning::repositories(const std::string& owner) const {
    return listing([&] { return github.repositories(owner); });
}

std::vector<std::string> RepositoryCloning::checkoutNames(const std::string& fullName) {
    std::string name = fullName;
    std::string_view rest = fullName;
    while (!rest.empty()) {
        auto slash = rest.rfind('/');
        if (slash == std::string_view::npos)
            break;
        if (slash + 1 < rest.size()) {
            name = std::string(rest.substr(slash + 1));
            break;
        }
        rest = rest.substr(0, slash);
    }
    auto dashed = fullName;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    return {name, dashed};
}

Repository RepositoryCloning::cloneRepository(const std::string& fullName) const {
    auto directory = folder();
    for (const auto& name : checkoutNames(fullName)) {
        auto path = directory + "/" + name;
        switch (occupant(path)) {
        case Occupant::nothing:
            github.clone(fullName, directory, name);
            return Repository{name, path, fullName};
        case Occupant::link:
            // Agents can write this folder: a link is no checkout of ours, whatever it points at.
            continue;
        case Occupant::something:
            if (auto existing = git.fullName(Repository{name, path}))
                if (Repository{name, path, existing}.isNamed(fullName))
                    return Repository{name, path, existing};
            continue;
        }
    }
    throw SessionServiceError("Every checkout name for " + fullName + " is taken by another repository.");
}

} // namespace corvanta
