/*
 * Parses HTML found in Markdown and turns it into chunks, with each outermost disclosure split off
 * under a title. The constructor filters the protected text, checks its nesting and builds the
 * Gumbo tree; it throws when the input nests too deeply or does not parse. The chunks are then
 * made by writing nodes back as HTML, while titles are rendered as Markdown, and protected code is
 * restored in each piece on its way out. The recursive steps rely on the depth check in the
 * constructor.
 */
#include "CorvantaUI/RichText/MarkdownHTML.h"

#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaUI/RichText/MarkdownDocument.h"

#include <algorithm>

namespace corvanta {

namespace {

// Gives an empty list for text and comments, so callers can recurse without testing the type. The
// nodes still belong to the Gumbo tree.
std::vector<GumboNode*> children(GumboNode* node) {
    std::vector<GumboNode*> result;
    const GumboVector* list = nullptr;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        list = &node->v.element.children;
    else if (node->type == GUMBO_NODE_DOCUMENT)
        list = &node->v.document.children;
    if (list)
        for (unsigned i = 0; i < list->length; ++i)
            result.push_back(static_cast<GumboNode*>(list->data[i]));
    return result;
}

bool isElement(GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool isText(GumboNode* node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

std::string attribute(GumboNode* element, const char* name) {
    auto* found = gumbo_get_attribute(&element->v.element.attributes, name);
    return found && found->value ? found->value : "";
}

bool hasDescendant(GumboNode* node, std::string_view tag) {
    for (auto* child : children(node))
        if (isElement(child) && (MarkdownHTML::tagName(child) == tag || hasDescendant(child, tag)))
            return true;
    return false;
}

// A fence must be longer than any run inside it: "a``b`" gives 2, so three backticks enclose it.
std::size_t longestBacktickRun(std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Inside a quoted attribute only the ampersand and the quote can be misread; in text it is the
// ampersand and the angle brackets.
std::string escapedHTML(std::string_view text, bool attribute) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<' && !attribute)
            out += "&lt;";
        else if (c == '>' && !attribute)
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// These elements have no content and no closing tag, so they neither deepen the nesting estimate
// nor get a closing tag when written out.
bool isVoid(std::string_view tag) {
    for (std::string_view name :
         {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track",
          "wbr", "param", "keygen", "basefont", "bgsound", "frame"})
        if (tag == name)
            return true;
    return false;
}

// The parser does not decode entities inside these, so escaping "a < b" here would change the
// content when it is read again.
bool isRawText(std::string_view tag) {
    for (std::string_view name : {"script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext"})
        if (tag == name)
            return true;
    return false;
}

std::string trimmedAll(std::string_view text) {
    return std::string(unicode::trimmed(text));
}

// An upper estimate of how deep the tags of a text nest, from a scan of its tag openings and closings,
// without parsing. The HTML parser slows down with the square of the nesting depth.
int estimatedNesting(std::string_view text) {
    // In "<div><p>x</p><br></div>" the count goes 1, 2, 1, stays at 1 for the void br and returns
    // to 0, so the answer is 2.
    int depth = 0;
    int deepest = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        bool closing = at + 1 < text.size() && text[at + 1] == '/';
        auto nameStart = at + (closing ? 2 : 1);
        auto nameEnd = nameStart;
        while (nameEnd < text.size() && std::isalnum(static_cast<unsigned char>(text[nameEnd])))
            ++nameEnd;
        // A "<" with no name after it, as in "a < b" or "<!--", opens nothing.
        if (nameEnd == nameStart)
            continue;
        if (closing) {
            // Stops at zero so that stray closing tags cannot offset openings that come later.
            depth = std::max(0, depth - 1);
            continue;
        }
        auto end = text.find('>', nameEnd);
        bool selfClosing = end != std::string_view::npos && end > 0 && text[end - 1] == '/';
        if (!selfClosing && !isVoid(unicode::lowercased(text.substr(nameStart, nameEnd - nameStart))))
            deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

} // namespace

MarkdownHTML::MarkdownHTML(std::string_view source) : code(source) {
    // Drop the Markdown comment idiom "[//]: # (…)" line by line.
    std::string kept;
    std::size_t start = 0;
    bool first = true;
    auto& text = code.protectedText;
    // Runs once more when the start equals the size, so a text ending in a newline keeps it.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        // On a blank line the search finds nothing, and the minimum turns that into the line's
        // length, giving an empty view instead of an exception.
        auto content = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!content.starts_with("[//]: #")) {
            // The newline goes before a kept line, so a dropped one leaves no gap: "a", a comment
            // and "b" become "a\nb".
            if (!first)
                kept += '\n';
            kept += line;
            first = false;
        }
        start = end + 1;
    }
    // Gumbo's nodes point into the text they were parsed from, and tagName reads it for unknown
    // tags. The text therefore has to be in its member before parsing and stay unchanged while the
    // tree is in use.
    parsedText_ = std::move(kept);
    if (estimatedNesting(parsedText_) > maximumTagNesting)
        throw ParseFailure();
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    document_.reset(gumbo_parse_with_options(&options, parsedText_.data(), parsedText_.size()));
    if (!document_ || !document_->root)
        throw ParseFailure();
    // Rendering walks elements recursively: refuse trees deeper than any real message needs.
    std::vector<std::pair<GumboNode*, int>> pending{{document_->root, 1}};
    // Uses its own stack, since recursion here would run into the very depth it is meant to
    // refuse. The root counts 1 and text nodes count as well.
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > MarkdownDocument::maximumDepth)
            throw ParseFailure();
        for (auto* child : children(node))
            pending.emplace_back(child, depth + 1);
    }
}

std::vector<GumboNode*> MarkdownHTML::bodyNodes() const {
    // A fragment parse puts the fragment's nodes under the root html element.
    auto* root = document_->root;
    if (!root || !isElement(root))
        return {};
    for (auto* child : children(root))
        if (tagName(child) == "body")
            return children(child);
    return children(root);
}

std::string MarkdownHTML::tagName(GumboNode* node) {
    // An empty name for anything but an element lets callers compare names without checking the
    // type first.
    if (!isElement(node))
        return {};
    auto& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    // Gumbo keeps no name for tags it does not know, only their source, so "<Foo-Bar a=1>" is cut
    // down to "foo-bar". The piece is a copy because the call changes it.
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return unicode::lowercased(std::string_view(piece.data, piece.length));
}

std::string MarkdownHTML::outerHTML(GumboNode* node) {
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE: {
        std::string text = node->v.text.text;
        auto* parent = node->parent;
        if (parent && isRawText(tagName(parent)))
            return text;
        // Gumbo has already decoded the entities, so "&lt;" arrives as "<" and must be escaped
        // again, or the next reader would take it for a tag.
        return escapedHTML(text, false);
    }
    case GUMBO_NODE_CDATA:
        return std::string("<![CDATA[") + node->v.text.text + "]]>";
    case GUMBO_NODE_COMMENT:
        return std::string("<!--") + node->v.text.text + "-->";
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        auto tag = tagName(node);
        std::string out = "<" + tag;
        auto& attributes = node->v.element.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            auto* item = static_cast<GumboAttribute*>(attributes.data[i]);
            out += " ";
            out += item->name;
            out += "=\"" + escapedHTML(item->value ? item->value : "", true) + "\"";
        }
        out += ">";
        if (isVoid(tag))
            return out;
        for (auto* child : children(node))
            out += outerHTML(child);
        return out + "</" + tag + ">";
    }
    default:
        return {};
    }
}

std::vector<GumboNode*> MarkdownHTML::disclosureNodes(const std::vector<GumboNode*>& nodes) {
    std::vector<GumboNode*> result;
    for (auto* node : nodes) {
        auto tag = tagName(node);
        // A wrapper is opened up only when a disclosure sits somewhere inside it; its own tag is
        // then lost and its children take its place in order. Without one it stays whole, so
        // ordinary quotes keep their markup.
        if ((tag == "blockquote" || tag == "div" || tag == "section") && hasDescendant(node, "details")) {
            auto lifted = disclosureNodes(children(node));
            result.insert(result.end(), lifted.begin(), lifted.end());
        } else {
            result.push_back(node);
        }
    }
    return result;
}

std::vector<MarkdownText::Chunk> MarkdownHTML::chunks() const {
    std::vector<MarkdownText::Chunk> result;
    std::string pending;
    auto flush = [&] {
        // Whitespace between two disclosures makes no chunk of its own.
        if (!trimmedAll(pending).empty())
            result.push_back({code.restore(pending), std::nullopt});
        pending.clear();
    };
    for (auto* node : disclosureNodes(bodyNodes())) {
        if (tagName(node) != "details") {
            pending += outerHTML(node);
            continue;
        }
        // Writes out what came before this disclosure first, which keeps the chunks in document
        // order.
        flush();
        GumboNode* summary = nullptr;
        // Only a direct child counts, and only the first; a further summary stays in the body, as
        // do nested disclosures with their tags.
        for (auto* child : children(node))
            if (tagName(child) == "summary") {
                summary = child;
                break;
            }
        auto title = summary ? trimmedAll(code.restore(render(children(summary)))) : std::string();
        if (title.empty())
            title = "Details";
        std::string body;
        for (auto* child : children(node))
            if (child != summary)
                body += outerHTML(child);
        result.push_back({code.restore(body), title});
    }
    flush();
    return result;
}

// Comments are neither text nor element and so drop out.
std::string MarkdownHTML::render(const std::vector<GumboNode*>& nodes) {
    std::string out;
    for (auto* node : nodes) {
        if (isText(node))
            out += node->v.text.text;
        else if (isElement(node))
            out += render(node);
    }
    return out;
}

std::string MarkdownHTML::render(GumboNode* element) {
    // Children are rendered first, so each element wraps Markdown that is already finished.
    auto content = render(children(element));
    auto tag = tagName(element);
    if (tag == "iframe" || tag == "object" || tag == "script" || tag == "style")
        return {};
    if (tag == "pre") {
        // Collects the bare text instead of the rendered content, because markup inside a code
        // block would show up as literal asterisks and backticks.
        std::string literal;
        for (auto* child : children(element))
            literal += literalText(child);
        // One backtick more than the longest run, and at least three: a text containing "```" gets
        // a fence of four.
        std::string fence(std::max<std::size_t>(3, longestBacktickRun(literal) + 1), '`');
        return "\n\n" + fence + "\n" + literal + "\n" + fence + "\n\n";
    }
    if (tag == "br")
        return "  \n";
    if (tag == "hr")
        return "\n\n---\n\n";
    // The blank lines keep a block from joining the paragraph before or after it.
    if (tag == "div" || tag == "ol" || tag == "p" || tag == "section" || tag == "ul")
        return "\n\n" + content + "\n\n";
    // Trimming removes the blank lines a paragraph inside the item brings along, which would part
    // the text from its dash.
    if (tag == "li")
        return "\n- " + trimmedAll(content);
    if (tag == "blockquote") {
        std::string quoted;
        auto trimmed = trimmedAll(content);
        std::size_t start = 0;
        // Each line gets its own marker, blank ones too, so that the quote stays in one piece:
        // "a\n\nb" becomes "> a\n> \n> b". Empty content still gives one marker.
        while (true) {
            auto end = trimmed.find('\n', start);
            if (!quoted.empty() || start > 0)
                quoted += "\n";
            quoted +=
                "> " + trimmed.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return "\n\n" + quoted + "\n\n";
    }
    return renderInline(element, content);
}

std::string MarkdownHTML::renderInline(GumboNode* element, const std::string& body) {
    auto tag = tagName(element);
    if (tag == "b" || tag == "strong")
        return "**" + body + "**";
    if (tag == "em" || tag == "i")
        return "*" + body + "*";
    if (tag == "del" || tag == "s" || tag == "strike")
        return "~~" + body + "~~";
    if (tag == "code" || tag == "kbd") {
        // A body of "a`b" has a longest run of 1 and gets two backticks on each side.
        std::string fence(longestBacktickRun(body) + 1, '`');
        return fence + body + fence;
    }
    if (tag == "a") {
        auto href = attribute(element, "href");
        return href.empty() ? body : "[" + body + "](" + href + ")";
    }
    if (tag == "img")
        return attribute(element, "alt");
    // The summary chosen as a title is rendered through its children and does not pass here; this
    // serves one met further down, setting it apart from the text that follows.
    if (tag == "summary")
        return body + "\n\n";
    return body;
}

// Joins the text below a node with its whitespace intact and adds no Markdown, as a code block
// needs.
std::string MarkdownHTML::literalText(GumboNode* node) {
    if (isText(node))
        return node->v.text.text;
    std::string out;
    for (auto* child : children(node))
        out += literalText(child);
    return out;
}

} // namespace corvanta
