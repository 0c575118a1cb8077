#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvanta {

// What one line of a pane stream carries: terminal output to draw, or the end of the stream.
struct QuoltTerminalEvent {
    struct Frame {
        std::vector<std::uint8_t> bytes;
        bool operator==(const Frame&) const = default;
    };
    struct Closed {
        std::optional<std::string> reason;
        bool operator==(const Closed&) const = default;
    };

    std::variant<Frame, Closed> value;

    static QuoltTerminalEvent frame(std::vector<std::uint8_t> bytes) { return {Frame{std::move(bytes)}}; }
    static QuoltTerminalEvent closed(std::optional<std::string> reason = std::nullopt) {
        return {Closed{std::move(reason)}};
    }
    const Frame* asFrame() const { return std::get_if<Frame>(&value); }
    const Closed* asClosed() const { return std::get_if<Closed>(&value); }

    bool operator==(const QuoltTerminalEvent&) const = default;
};

} // namespace corvanta
