#pragma once

// Protects the Markdown that the HTML parser must not touch (code blocks, code spans, links, images,
// autolinks) by replacing each with an opaque placeholder, and puts the source back afterwards.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta {

class MarkdownHTMLCode {
public:
    struct InvalidSourceRange : std::runtime_error {
        InvalidSourceRange() : std::runtime_error("invalid Markdown source range") {}
    };

    // Throws InvalidSourceRange when a range does not map onto the text or ranges overlap.
    explicit MarkdownHTMLCode(std::string_view source);

    // Every placeholder in the text replaced by the source it stands for.
    std::string restore(std::string_view text) const;

    std::string protectedText;
    // Placeholder and replaced source, the last range of the text first.
    std::vector<std::pair<std::string, std::string>> replacements;

private:
    std::string prefix_; // "CORVANTA" and this text's UUID
};

} // namespace corvanta
