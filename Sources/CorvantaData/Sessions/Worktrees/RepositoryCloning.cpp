#include "CorvantaData/Sessions/Worktrees/RepositoryCloning.h"

#include "CorvantaData/Sessions/SessionServiceError.h"

#include <algorithm>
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

} // namespace

std::vector<std::string> RepositoryCloning::organisations() const {
    try {
        return github.organisations(paths.repositoriesDirectory(*defaults));
    } catch (...) {
        return {};
    }
}

std::vector<std::string> RepositoryCloning::repositories(const std::string& owner) const {
    try {
        return github.repositories(owner, paths.repositoriesDirectory(*defaults));
    } catch (...) {
        return {};
    }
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
    auto directory = paths.repositoriesDirectory(*defaults);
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
