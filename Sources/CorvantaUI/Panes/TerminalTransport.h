#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace corvanta {

// What a terminal pane connects to: a terminal-server pane through the words of its attach command,
// or a local login shell in a folder with variables added to its environment.
struct TerminalTransport {
    struct Control {
        std::vector<std::string> command;
        bool operator==(const Control&) const = default;
    };
    struct Shell {
        std::string directory;
        std::map<std::string, std::string> environment;
        bool operator==(const Shell&) const = default;
    };

    std::variant<Control, Shell> value;

    static TerminalTransport control(std::vector<std::string> command) {
        return {Control{std::move(command)}};
    }
    static TerminalTransport shell(std::string directory, std::map<std::string, std::string> environment) {
        return {Shell{std::move(directory), std::move(environment)}};
    }
    const Control* asControl() const { return std::get_if<Control>(&value); }
    const Shell* asShell() const { return std::get_if<Shell>(&value); }

    bool operator==(const TerminalTransport&) const = default;
};

} // namespace corvanta
