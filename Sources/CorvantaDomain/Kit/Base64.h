#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::base64 {

// Standard alphabet ("+", "/"), "=" padding, no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);
// Strict: only the standard alphabet, whole groups of four, padding only at the end.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

} // namespace corvanta::base64
