#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvanta {

// One open browser page: the worktree whose pane shows it, the address the pane held when the record
// was written, and the process that renders it (absent when it could not be read).
struct BrowserPane {
    std::string worktreePath;
    std::string address;
    std::optional<std::int32_t> processIdentifier;

    const std::string& id() const { return worktreePath; }

    bool operator==(const BrowserPane&) const = default;
};

} // namespace corvanta

template <> struct std::hash<corvanta::BrowserPane> {
    std::size_t operator()(const corvanta::BrowserPane& pane) const noexcept {
        std::size_t seed = std::hash<std::string>{}(pane.worktreePath);
        auto mix = [&seed](std::size_t value) {
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(std::hash<std::string>{}(pane.address));
        mix(std::hash<std::optional<std::int32_t>>{}(pane.processIdentifier));
        return seed;
    }
};
