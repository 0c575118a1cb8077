#pragma once

// Line numbers of text positions, by a sorted list of line starts. Positions are UTF-16 offsets.
// A line ends at a line feed, a carriage return, the two together, next line (U+0085), or the
// Unicode line and paragraph separators (U+2028, U+2029).

#include <QString>
#include <QStringView>
#include <vector>

namespace corvanta::LineIndex {

// The line starts, ascending, beginning with 0. A text ending with a terminator has a last start equal
// to its length (the empty last line).
std::vector<qsizetype> starts(QStringView text);

// The line number, counted from 1, of a position: the number of starts at or before it, at least 1.
qsizetype line(qsizetype position, const std::vector<qsizetype>& starts);

} // namespace corvanta::LineIndex
