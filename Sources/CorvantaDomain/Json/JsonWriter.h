#pragma once

// Writing JSON text straight into one growing buffer, byte for byte what `json::dump` writes: compact,
// keys sorted, every "/" as "\/", invalid UTF-8 replaced by U+FFFD. Lets a large record be written
// without building a tree of its values first.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta::json {

// A quoted, escaped string; invalid UTF-8 is replaced the way the library's writing replaces it, as
// for a key or a value that bypassed the writers.
void appendString(std::string& out, std::string_view text);
// A string as `json::string(text)` makes it: invalid UTF-8 replaced first, by `utf8::sanitized`.
void appendText(std::string& out, std::string_view text);
void appendInt(std::string& out, std::int64_t number);
void appendBool(std::string& out, bool flag);
// The ISO-8601 text of the date, in whole seconds.
void appendDate(std::string& out, Date date);
// Any value, as `dump` writes it.
void appendValue(std::string& out, const Json& value);

} // namespace corvanta::json
