#pragma once

// Writes cmark nodes back to Markdown that the same parser reads back alike: ordered items all numbered
// "1.", bullets "-", code always fenced, thematic breaks "-----", emphasis "*", ATX headings, links
// whose text is their address as autolinks, no line-length limit. Text is escaped only where it would
// otherwise read as markup, and an alert marker such as "[!NOTE]" stays as written.

#include <cmark-gfm.h>
#include <string>

namespace corvanta::CommonMarkWriter {

// A block node and everything in it, or one inline node; a document writes its blocks.
std::string write(cmark_node* node);

} // namespace corvanta::CommonMarkWriter
