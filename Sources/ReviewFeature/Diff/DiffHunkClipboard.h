#pragma once

// What a copy or drag of a hunk selection carries: the selected characters of each line's code, never
// its gutter, with the selected line feeds between lines.

#include <QString>
#include <vector>

namespace corvanta::DiffHunkClipboard {

// `text` holds the lines separated by line feeds; the selection runs from `start` to `end` (UTF-16
// units). Each line's first `gutterLength` units are left out, even when selected.
QString stripped(const QString& text, qsizetype start, qsizetype end, qsizetype gutterLength);

// The same with a gutter length per line (a line number of five digits or more widens its gutter);
// lines beyond the list take `gutterLength`.
QString stripped(const QString& text, qsizetype start, qsizetype end,
                 const std::vector<qsizetype>& lineGutters, qsizetype gutterLength);

} // namespace corvanta::DiffHunkClipboard
