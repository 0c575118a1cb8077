#pragma once

// HTML inside Markdown: the text (its code and links protected) parsed as an HTML body fragment, cut into
// chunks at top-level details elements, and every other element rewritten into plain Markdown.

#include "CorvantaUI/RichText/MarkdownHTMLCode.h"
#include "CorvantaUI/RichText/MarkdownText.h"

#include <gumbo.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class MarkdownHTML {
public:
    struct ParseFailure : std::runtime_error {
        ParseFailure() : std::runtime_error("the HTML parser gave no usable document") {}
    };

    // Text whose tags nest deeper than this is not parsed (the parser's time grows with the square of
    // the depth); real messages stay far below it.
    static constexpr int maximumTagNesting = 1000;

    // Throws MarkdownHTMLCode::InvalidSourceRange or ParseFailure.
    explicit MarkdownHTML(std::string_view source);

    std::vector<MarkdownText::Chunk> chunks() const;
    // The body's child nodes (empty without a body).
    std::vector<GumboNode*> bodyNodes() const;

    static std::string render(const std::vector<GumboNode*>& nodes);
    static std::string render(GumboNode* element);
    static std::string renderInline(GumboNode* element, const std::string& body);
    static std::string literalText(GumboNode* node);
    static std::vector<GumboNode*> disclosureNodes(const std::vector<GumboNode*>& nodes);
    // The node as HTML text: elements with their attributes and end tags (none for void elements),
    // text escaped except inside raw-text elements, comments kept.
    static std::string outerHTML(GumboNode* node);
    // The element's tag name in lower case, also for tags the parser does not know; empty otherwise.
    static std::string tagName(GumboNode* node);

    MarkdownHTMLCode code;

private:
    struct OutputDeleter {
        void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    };
    std::string parsedText_; // gumbo's nodes point into it
    std::unique_ptr<GumboOutput, OutputDeleter> document_;
};

} // namespace corvanta
