#pragma once

// The JSON-lines codec of a pane stream: records the terminal server sends, commands it is sent.
// Stateless; every function may run on any thread.

#include "CorvantaDomain/Terminal/QuoltTerminalEvent.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanta::QuoltTerminal {

// The event of one received line (without its line feed); none when it carries nothing we use.
std::optional<QuoltTerminalEvent> parse(std::string_view line);

// Command texts: one compact JSON object each, without a line feed (the sender appends one).
std::string inputCommand(std::span<const std::uint8_t> bytes);
std::string inputCommand(std::string_view bytes);
std::string resizeCommand(std::int64_t columns, std::int64_t rows);
std::string scrollCommand(bool upwards, std::int64_t lines, std::int64_t column, std::int64_t row);

} // namespace corvanta::QuoltTerminal
