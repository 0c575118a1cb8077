#pragma once

// The text of one diff file's hunks: each line's styled code (syntax colours, the band of an added or
// deleted line, visible tabs and trailing spaces, find marks) after a gutter of old and new line numbers
// and a change marker, and the hunk views that show it. The file, the review's find ranges, the file's
// selected lines and the toggle that changes them are passed in by the review screen.
//
// Positions in the line text are UTF-16 code units of the line, like the highlighter's tokens and the
// find ranges.

#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Diffs/DiffSelection.h"
#include "CorvantaUI/Highlighting/StyledText.h"
#include "ReviewFeature/Diff/DiffFind.h"
#include "ReviewFeature/Review/ReviewLoad.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace corvanta {

class DiffHunkTextView;

struct DiffFileView {
    // One line of a hunk with the two number columns of its gutter.
    struct NumberedLine {
        DiffLine line;
        QString numbers;

        bool operator==(const NumberedLine&) const = default;
    };

    // A piece of a token's text: tabs anywhere and spaces of the trailing run are marked.
    struct Run {
        QString text;
        bool isMarked = false;

        bool operator==(const Run&) const = default;
    };

    // Gutter characters for line numbers of up to four digits: copying and clicking count these.
    static constexpr int hunkGutterLength = 12;
    static constexpr const char* hunkToolTip = "Drag to select across lines; a copy leaves the numbers "
                                               "behind. Click a changed line's number to select it for "
                                               "rejection";

    DiffFile file;
    // The occurrences of the review's find query in a line; none when absent.
    std::function<std::vector<TextRange>(const QString&)> findRanges;
    // The selected lines of this file.
    DiffSelectionSet selections;
    // Adds the selection to the file's set when absent, removes it when present.
    std::function<void(const DiffSelection&)> toggle;
    QFont codeFont;
    QPalette palette;

    // --- Line text ---

    StyledText lineText(const DiffLine& line) const;
    static std::vector<Run> whitespaceRuns(const QString& token, qsizetype from, qsizetype trailingStart);
    // Paints the ranges with the find colour; a range beyond the text ends the marking.
    static void markFound(const std::vector<TextRange>& ranges, const QString& line, StyledText& text,
                          const QColor& colour);

    // --- Numbering and gutter ---

    static std::vector<NumberedLine> numbered(const DiffHunk& hunk);
    StyledText gutterText(const NumberedLine& entry, bool selected) const;
    // The width of `hunkGutterLength` spaces in the code font.
    qreal gutterWidth() const;
    // The lines, each its gutter and its code, separated by unformatted line feeds.
    StyledText hunkText(std::int64_t hunkIndex, const std::vector<NumberedLine>& entries) const;

    // --- The hunk view ---

    // Shows the hunk in `view` (made when none is given) with its clickable changed lines.
    DiffHunkTextView* selectableHunk(std::int64_t hunkIndex, const DiffHunk& hunk,
                                     DiffHunkTextView* view = nullptr) const;

    // --- Header and hunk blocks (DiffFileView+Header.cpp) ---

    // What "Copy hunk" copies: every line's content in hunk order, joined by line feeds, no numbers or
    // change markers, no line feed after the last line.
    static QString copyText(const DiffHunk& hunk);
    // "@@ -<oldStart> +<newStart> @@", the start numbers as parsed, never the line counts.
    static QString hunkHeaderText(const DiffHunk& hunk);
    // The hunk's identity in the review file list, which scrolls to it: the path, "#" and the index.
    static std::string hunkIdentity(const std::string& path, std::int64_t hunkIndex);
    // The commit tick's tooltip, or none when the file shows no tick.
    static std::optional<QString> commitTickHelp(bool isReadOnly, bool showsUncommitted, ReviewScope scope);
    enum class FileAction { none, reset, remove };
    // Delete for a new file, reset for another, while the uncommitted changes are shown.
    static FileAction fileAction(bool showsUncommitted, bool isNew);
    // A path on one line: line breaks and other control characters become visible marks.
    static QString oneLinePath(const std::string& path);

    // --- Colours ---

    // Green or red at 0.15 for an added or deleted line; none (invalid) for context.
    static QColor lineBackground(DiffLine::Kind kind, const QPalette& palette);
    // The same colours at 0.35 for a selected line.
    static QColor gutterBackground(DiffLine::Kind kind, bool selected, const QPalette& palette);
    static QColor findColour(const QPalette& palette);
};

} // namespace corvanta
