#include "CorvantaData/Processes/ProcessEnvironment.h"

#include <unistd.h>

namespace corvanta::ProcessEnvironment {

Variables current() {
    Variables variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        // The first of duplicate entries is the one getenv() answers.
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

Variables scrubbed(const Variables& merging) {
    return scrubbed(current(), merging);
}

namespace {

// An empty or relative entry is looked up from the child's working folder, which can be a worktree the
// agent writes: a program planted there under a tool's name would run as the user.
std::string absoluteEntries(std::string_view path) {
    std::string kept;
    while (true) {
        const auto end = path.find(':');
        const auto entry = path.substr(0, end);
        if (entry.starts_with('/'))
            kept.append(kept.empty() ? "" : ":").append(entry);
        if (end == std::string_view::npos)
            return kept;
        path.remove_prefix(end + 1);
    }
}

} // namespace

Variables scrubbed(const Variables& application, const Variables& merging) {
    Variables variables = application;
    auto path = variables.find("PATH");
    if (path == variables.end())
        variables.emplace("PATH", std::string(pathSuffix));
    else
        path->second = path->second + ":" + std::string(pathSuffix);
    for (auto name : removedVariables)
        variables.erase(std::string(name));
    for (const auto& [name, value] : merging)
        variables[name] = value;
    auto& searched = variables["PATH"];
    searched = absoluteEntries(searched);
    return variables;
}

} // namespace corvanta::ProcessEnvironment
