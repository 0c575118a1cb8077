#pragma once

// Text copied out of an agent's terminal pane, made fit to paste elsewhere: gutter bars removed,
// wrapped prose and list items joined, command lines and code kept line by line.

#include <string>
#include <string_view>

namespace corvanta::PasteableText {

// The pasteable form of a copied text.
std::string reflow(std::string_view text);

// One line without surrounding spaces and tabs and without its leading gutter marks
// ("▎", "▏", "▍", "│", "┃").
std::string_view strippingGutter(std::string_view line);

} // namespace corvanta::PasteableText
