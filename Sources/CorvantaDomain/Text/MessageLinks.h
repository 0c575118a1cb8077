#pragma once

// The web links of a rendered error-log message, which the errors pane makes clickable.

#include "CorvantaDomain/Text/MessageRange.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvanta::MessageLinks {

struct Link {
    MessageRange range; // in the text searched
    std::string url;

    bool operator==(const Link&) const = default;
};

// Every http and https link (the scheme in any case), in text order. Punctuation that ends a sentence
// and closing brackets that open nothing inside the link are not part of it. Never fails: when the
// link pattern cannot be set up, there are no links.
std::vector<Link> links(std::string_view text);

} // namespace corvanta::MessageLinks
