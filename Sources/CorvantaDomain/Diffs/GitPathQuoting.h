#pragma once

// Git's C-style quoting of path names. Git writes a name holding a double quote, a backslash, a
// control character or (unless core.quotePath is off) a byte above 0x7f between double quotes, with
// those bytes escaped: \" \\ \a \b \t \n \v \f \r, and three octal digits for any other byte. Names
// are outside input: what is read here must be the exact bytes of the name on disk.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::gitpath {

struct QuotedPrefix {
    // The name's bytes, escapes decoded.
    std::string name;
    // How many bytes of the text the quoted name took, both quotes included.
    std::size_t length = 0;
};

// The quoted name at the start of `text`; none when `text` does not start with a well-formed one
// (no opening or closing quote, or an escape git never writes).
std::optional<QuotedPrefix> quotedPrefix(std::string_view text);

// A name as git prints it: decoded when the whole text is one quoted name, verbatim otherwise.
std::string unquoted(std::string_view text);

// Whether git quotes a name holding these bytes.
bool needsQuoting(std::string_view name);

// The name as git writes it: verbatim when nothing in it needs quoting, else quoted and escaped, so
// that git reads back exactly `name`.
std::string quoted(std::string_view name);

} // namespace corvanta::gitpath
