#pragma once

// Error-log messages put names of branches, commands and the like between backticks. Rendering takes
// the delimiting backticks out and reports where the code spans are, for the view's code font.

#include "CorvantaDomain/Text/MessageRange.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvanta::MessageMarkup {

struct Rendered {
    std::string text;
    std::vector<MessageRange> codeSpans; // in the rendered text, in text order

    bool operator==(const Rendered&) const = default;
};

// Backticks pair strictly from the left, with no escaping and no nesting; an unpaired last backtick
// and what follows it stay as they are.
Rendered rendered(std::string_view message);

} // namespace corvanta::MessageMarkup
