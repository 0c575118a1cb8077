/*
 * Copies the part of a selection that lies in the code, walking the text line by line from the one
 * holding the start. Both ends are clamped into the text first, so a reversed or oversized
 * selection gives an empty or shortened result.
 */
#include "ReviewFeature/Diff/DiffHunkClipboard.h"

#include <algorithm>

namespace corvanta::DiffHunkClipboard {

QString stripped(const QString& text, qsizetype start, qsizetype end, qsizetype gutterLength) {
    return stripped(text, start, end, {}, gutterLength);
}

QString stripped(const QString& text, qsizetype start, qsizetype end,
                 const std::vector<qsizetype>& lineGutters, qsizetype gutterLength) {
    QString result;
    start = std::clamp<qsizetype>(start, 0, text.size());
    end = std::clamp<qsizetype>(end, start, text.size());
    qsizetype cursor = start;
    // At 0 there is nothing to search before, and lastIndexOf would read -1 as the last character.
    qsizetype lineStart = cursor == 0 ? 0 : text.lastIndexOf(u'\n', cursor - 1) + 1;
    qsizetype line = text.left(lineStart).count(u'\n');
    while (cursor < end) {
        qsizetype feed = text.indexOf(u'\n', lineStart);
        qsizetype lineEnd = feed < 0 ? text.size() : feed + 1;
        qsizetype gutter = line < static_cast<qsizetype>(lineGutters.size())
                               ? lineGutters[static_cast<std::size_t>(line)]
                               : gutterLength;
        // With gutters of 2, selecting 3 to 8 in "1 ab\n2 cd" appends "b\n" and then "c".
        qsizetype codeStart = std::min(lineStart + std::max<qsizetype>(gutter, 0), lineEnd);
        qsizetype from = std::max(cursor, codeStart);
        qsizetype to = std::min(end, lineEnd);
        if (from < to)
            result += QStringView(text).mid(from, to - from);
        cursor = lineEnd;
        lineStart = lineEnd;
        ++line;
    }
    return result;
}

} // namespace corvanta::DiffHunkClipboard
