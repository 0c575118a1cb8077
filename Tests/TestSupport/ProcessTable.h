#pragma once

// Finding a test's processes by what they run, for tests whose processes cannot tell their pids (a
// PID namespace of their own, or a start through sudo).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvanta::testing {

// The processes whose command line is `words`, of the account `owner` when one is given. The owner is
// read from the process's status: the files of a process that made itself undumpable belong to root.
inline std::vector<pid_t> processesRunning(const std::vector<std::string>& words,
                                           std::optional<uid_t> owner = std::nullopt) {
    std::string wanted;
    for (const auto& word : words)
        wanted += word + '\0';
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (owner) {
            std::ifstream status(entry.path() / "status");
            bool owned = false;
            for (std::string field; std::getline(status, field);)
                if (field.starts_with("Uid:\t"))
                    owned = field.substr(5, field.find('\t', 5) - 5) == std::to_string(*owner);
            if (!owned)
                continue;
        }
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (line == wanted)
            found.push_back(std::stoi(name));
    }
    return found;
}

} // namespace corvanta::testing
