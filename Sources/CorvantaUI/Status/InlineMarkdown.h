#pragma once

#include <QString>

namespace corvanta::InlineMarkdown {

// One line of narration as rich text: inline Markdown only (code spans, emphasis, strong emphasis and
// backslash escapes), every other character shown as written, spaces kept. Block syntax ("# ", "1. ")
// stays plain text; an unmatched backtick or star is shown as it is.
QString html(const QString& text);

} // namespace corvanta::InlineMarkdown
