#pragma once

#include "CorvantaDomain/Text/SyntaxToken.h"

#include <cstddef>

namespace corvanta {

// A classified stretch of highlighted text. Location and length count UTF-16 code units of the text
// that was parsed, the unit the editor's text positions use.
struct ClassifiedRange {
    std::size_t location = 0;
    std::size_t length = 0;
    SyntaxToken::Kind kind = SyntaxToken::Kind::plain;

    bool operator==(const ClassifiedRange&) const = default;
};

} // namespace corvanta
