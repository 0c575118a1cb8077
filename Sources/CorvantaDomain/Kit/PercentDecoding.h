#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// `text` with every "%" and two hex digits (either case) turned into the byte they name, "%00" too; a
// "%" without two hex digits after it stays as written.
std::string percentDecoded(std::string_view text);

// The same, but none for a text that holds "%00": a reader whose text ends at a zero byte would read
// less than the decoded text holds.
std::optional<std::string> percentDecodedWithoutZero(std::string_view text);

} // namespace corvanta
