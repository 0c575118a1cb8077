#pragma once

// Hard-wrapped Markdown prose (a commit message body) joined back into one line per paragraph;
// headings, tables, block quotes, rules, indented and fenced code stay as they are.

#include <string>
#include <string_view>

namespace corvanta::Wrapping {

std::string unwrapped(std::string_view text);

} // namespace corvanta::Wrapping
