#pragma once

// A Markdown document parsed by cmark-gfm with the table, strikethrough and task-list extensions.

#include <cmark-gfm.h>
#include <memory>
#include <string>
#include <string_view>

namespace corvanta {

struct MarkdownNodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using MarkdownNode = std::unique_ptr<cmark_node, MarkdownNodeDeleter>;

namespace MarkdownDocument {

// Deeper trees than this (quotes in quotes in lists …) come from hostile or broken input; the steps
// that walk trees recursively refuse them, and the text is shown as it is.
inline constexpr int maximumDepth = 100;

// Parses with default options (and source positions, which cost nothing and some callers read).
MarkdownNode parse(std::string_view text);

// The node's kind as cmark names it: "paragraph", "code_block", "table", "table_cell", "strikethrough" …
std::string_view typeName(cmark_node* node);
bool isTaskItem(cmark_node* node);
// How deep the tree under the node goes (the node itself counting 1), found without recursion.
int depth(cmark_node* node);

// The literal text of a node and its descendants (text, code and line breaks as spaces), as a heading's
// or an image's plain text.
std::string plainText(cmark_node* node);

} // namespace MarkdownDocument

} // namespace corvanta
