/*
 * Wraps cmark-gfm: parses text into an owned tree and answers questions about its nodes. The parse
 * result owns the whole tree, so node pointers taken from it are valid only while it lives.
 */
#include "CorvantaUI/RichText/MarkdownDocument.h"

#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <mutex>

namespace corvanta::MarkdownDocument {

MarkdownNode parse(std::string_view text) {
    // Registration fills cmark's global extension list, so it must happen once, even with parses
    // on several threads.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    auto* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS);
    for (auto* name : {"table", "strikethrough", "tasklist"})
        if (auto* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    cmark_parser_feed(parser, text.data(), text.size());
    // Finishing hands the tree to the caller, so it outlives the parser freed next.
    MarkdownNode document(cmark_parser_finish(parser));
    cmark_parser_free(parser);
    return document;
}

std::string_view typeName(cmark_node* node) {
    auto* name = cmark_node_get_type_string(node);
    return name ? std::string_view(name) : std::string_view{};
}

bool isTaskItem(cmark_node* node) {
    return typeName(node) == "tasklist";
}

// Counts the containers open at each node. For a document holding a paragraph holding text, the
// entries give 1, 2 and 3, so the answer is 3.
int depth(cmark_node* node) {
    auto* iterator = cmark_iter_new(node);
    int current = 0;
    int deepest = 0;
    cmark_event_type event;
    while ((event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE) {
        if (event == CMARK_EVENT_ENTER) {
            deepest = std::max(deepest, current + 1);
            // Leaves give no exit event.
            switch (cmark_node_get_type(cmark_iter_get_node(iterator))) {
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_THEMATIC_BREAK:
            case CMARK_NODE_CODE_BLOCK:
            case CMARK_NODE_TEXT:
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
            case CMARK_NODE_CODE:
            case CMARK_NODE_HTML_INLINE:
                break;
            // Extension nodes such as tables land here and do get an exit event. A leaf type
            // missing from the list above would leave the count too high for the rest of the walk.
            default:
                ++current;
            }
        } else if (event == CMARK_EVENT_EXIT) {
            --current;
        }
    }
    cmark_iter_free(iterator);
    return deepest;
}

std::string plainText(cmark_node* node) {
    std::string text;
    auto type = cmark_node_get_type(node);
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE) {
        if (auto* literal = cmark_node_get_literal(node))
            text += literal;
        return text;
    }
    // A break becomes a space so that the words on either side do not run together.
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
        return " ";
    for (auto* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        text += plainText(child);
    return text;
}

} // namespace corvanta::MarkdownDocument
