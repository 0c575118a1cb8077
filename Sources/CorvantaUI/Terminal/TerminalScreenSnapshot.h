#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta {

// One visible row of a terminal view: its screen row (0 at the top), its text with one character
// (grapheme) for every cell that starts a character, and the width of each cell: 1, 2 for the first
// half of a wide character, 0 for its second half.
struct TerminalScreenRow {
    int row = 0;
    std::string text;
    std::vector<int> cellWidths;

    bool operator==(const TerminalScreenRow&) const = default;
};

// What a terminal view shows: its grid, the buffer line at the top of the viewport (lines count from
// the first line the terminal ever showed, so the number grows as output scrolls), the program's
// bracketed-paste mode and the visible rows.
struct TerminalScreenSnapshot {
    int columns = 0;
    int rows = 0;
    std::int64_t viewportRow = 0;
    bool bracketedPasteMode = false;
    std::vector<TerminalScreenRow> visibleRows;
};

} // namespace corvanta
