#pragma once

#include <string>

namespace corvanta {

// One run of a highlighted line.
struct SyntaxToken {
    enum class Kind { keyword, string, comment, number, plain };

    Kind kind = Kind::plain;
    std::string text;

    bool operator==(const SyntaxToken&) const = default;
};

} // namespace corvanta
