/*
 * Paints the visible part of the terminal grid. paintEvent fills the background, has drawRow paint
 * each row the exposed area touches, and puts the cursor on top. drawRow goes over a row twice,
 * backgrounds and then text, joining neighbouring cells of like style into one draw call. The rows
 * share one scratch vector, so its cells hold only until the next lineCells call.
 */
#include "TerminalUI/Terminal/TerminalView.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <vterm.h>

namespace corvanta {

namespace {

bool printableAscii(char32_t c) {
    return c >= 0x20 && c < 0x7F;
}

struct CellStyle {
    QColor foreground;
    QColor background;
    // Index into styledFonts_: 0 plain, 1 bold, 2 italic, 3 both.
    int font = 0;
    bool underline = false;
    bool strike = false;
};

} // namespace

void TerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    const int gridRight = columns_ * cellWidth_;
    painter.fillRect(area, reverseScreen_ ? foreground_ : background_);
    // With cells 20 pixels high, an area from y 30 to 65 touches rows 1 to 3. The clamps keep
    // space beyond the grid from asking for rows that do not exist.
    const int firstRow = std::max(0, area.top() / cellHeight_);
    const int lastRow = std::min(rows_ - 1, area.bottom() / cellHeight_);
    std::vector<Cell>& cells = rowScratch_;
    for (int row = firstRow; row <= lastRow; ++row) {
        lineCells(viewportRow() + row, cells);
        drawRow(painter, row, cells);
    }
    // The cursor's position counts rows of the live screen, so it would land on the wrong text
    // while scrolled back.
    if (scrolledBack_ != 0 || !cursorVisible_) {
        return;
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    if (cursor.row < firstRow || cursor.row > lastRow || cursor.col >= columns_) {
        return;
    }
    // The scratch vector still holds the last row painted, so the cursor's own row is fetched
    // again.
    lineCells(viewportRow() + cursor.row, cells);
    const Cell& under = cells[static_cast<std::size_t>(cursor.col)];
    const int width = (under.width == 2 ? 2 : 1) * cellWidth_;
    const QRect box(cursor.col * cellWidth_, cursor.row * cellHeight_, std::min(width, gridRight),
                    cellHeight_);
    const QColor colour = reverseScreen_ ? background_ : foreground_;
    if (!hasFocus()) {
        painter.setPen(colour);
        // An outline drawn with a one-pixel pen reaches one pixel past its rectangle, hence the
        // smaller box.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        return;
    }
    switch (cursorShape_) {
    case CursorShape::block: {
        painter.fillRect(box, colour);
        // The block has just covered the character, so it is drawn again in the opposite colour.
        if (under.chars[0] != 0 && under.chars[0] != U' ') {
            painter.setFont(styledFonts_[((under.attributes & Cell::bold) ? 1 : 0) |
                                         ((under.attributes & Cell::italic) ? 2 : 0)]);
            painter.setPen(reverseScreen_ ? foreground_ : background_);
            QString text;
            for (char32_t c : under.chars) {
                if (c != 0) {
                    text += QString::fromUcs4(&c, 1);
                }
            }
            painter.drawText(QPointF(box.left(), box.top() + ascent_), text);
        }
        break;
    }
    case CursorShape::underline:
        // bottom() is the last pixel row inside the box: for a top of 40 and a height of 20 it is
        // 59, and the line fills 58 and 59.
        painter.fillRect(QRect(box.left(), box.bottom() - 1, box.width(), 2), colour);
        break;
    case CursorShape::bar:
        painter.fillRect(QRect(box.left(), box.top(), 2, box.height()), colour);
        break;
    }
}

void TerminalView::drawRow(QPainter& painter, int viewRow, std::vector<Cell>& cells) const {
    const std::int64_t bufferRow = viewportRow() + viewRow;
    const int top = viewRow * cellHeight_;
    const int baseline = top + ascent_;
    const QColor selectionColour = palette().color(QPalette::Highlight);
    const QColor selectionText = palette().color(QPalette::HighlightedText);

    auto styleOf = [&](const Cell& cell, int column) {
        CellStyle style;
        style.foreground = resolveColour(cell.foreground, true);
        style.background = resolveColour(cell.background, false);
        if (cell.attributes & Cell::inverse) {
            std::swap(style.foreground, style.background);
        }
        // Applied after the inverse swap, so a selected cell looks the same whether inverse or
        // not.
        if (cellSelected(bufferRow, column)) {
            style.background = selectionColour;
            style.foreground = selectionText;
        }
        style.font = ((cell.attributes & Cell::bold) ? 1 : 0) | ((cell.attributes & Cell::italic) ? 2 : 0);
        style.underline = cell.attributes & Cell::underline;
        style.strike = cell.attributes & Cell::strike;
        return style;
    };

    // Backgrounds first, in runs of one colour, so that wide glyphs are not painted over.
    const QColor plain = reverseScreen_ ? foreground_ : background_;
    int runStart = 0;
    QColor runColour;
    // Goes one step past the last column to close the final run. The invalid initial runColour
    // makes column 0 open the first one.
    for (int column = 0; column <= columns_; ++column) {
        QColor colour;
        if (column < columns_) {
            const Cell& cell = cells[static_cast<std::size_t>(column)];
            colour = styleOf(cell, column).background;
            if (cell.width == 0 && column > 0) {
                colour = runColour; // the second half of a wide character takes the first half's colour
            }
        }
        if (column == columns_ || colour != runColour) {
            // Cells in the plain colour are skipped, as paintEvent has already filled the area
            // with it.
            if (column > runStart && runColour.isValid() && runColour != plain) {
                painter.fillRect(
                    QRect(runStart * cellWidth_, top, (column - runStart) * cellWidth_, cellHeight_),
                    runColour);
            }
            runStart = column;
            runColour = colour;
        }
    }

    // Text: runs of plain ASCII in one style share a draw call; anything else is drawn in its own cell.
    QString run;
    int runColumn = 0;
    CellStyle runStyle;
    // Draws the pending run, whose cells end just before endColumn, and empties it. Only the start
    // is pinned to the grid; the rest follows the font's advances, which must therefore equal
    // cellWidth_.
    auto flush = [&](int endColumn) {
        if (run.isEmpty()) {
            return;
        }
        painter.setFont(styledFonts_[static_cast<std::size_t>(runStyle.font)]);
        painter.setPen(runStyle.foreground);
        painter.drawText(QPointF(runColumn * cellWidth_, baseline), run);
        const int left = runColumn * cellWidth_;
        const int width = (endColumn - runColumn) * cellWidth_;
        if (runStyle.underline) {
            painter.fillRect(QRect(left, baseline + 1, width, 1), runStyle.foreground);
        }
        if (runStyle.strike) {
            painter.fillRect(QRect(left, top + cellHeight_ / 2, width, 1), runStyle.foreground);
        }
        run.clear();
    };
    for (int column = 0; column < columns_; ++column) {
        const Cell& cell = cells[static_cast<std::size_t>(column)];
        // The second half of a wide character, already drawn with the first.
        if (cell.width == 0) {
            continue;
        }
        const char32_t c = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        const bool decorated = cell.attributes & (Cell::underline | Cell::strike);
        // A bare space has nothing to draw and ends the run: "ls -l" becomes "ls" at column 0 and
        // "-l" at column 3. Underlined or struck spaces go on, because their line must show.
        if (c == U' ' && !decorated && !cellSelected(bufferRow, column)) {
            flush(column);
            continue;
        }
        const CellStyle style = styleOf(cell, column);
        // A second code point, such as a combining mark, rules a cell out of the shared runs.
        const bool simple = printableAscii(c) && cell.chars[1] == 0 && cell.width == 1;
        // The background is not compared, since the first pass has painted it.
        if (!run.isEmpty() &&
            (!simple || style.foreground != runStyle.foreground || style.font != runStyle.font ||
             style.underline != runStyle.underline || style.strike != runStyle.strike)) {
            flush(column);
        }
        if (simple) {
            if (run.isEmpty()) {
                runColumn = column;
                runStyle = style;
            }
            run.append(QChar(static_cast<char16_t>(c)));
            continue;
        }
        QString text;
        for (char32_t part : cell.chars) {
            if (part != 0) {
                text += QString::fromUcs4(&part, 1);
            }
        }
        // The run is empty by now, so it can carry this one character through flush and get the
        // same underline and strike. A wide character passes its column plus 2, so the lines span
        // both cells.
        runColumn = column;
        runStyle = style;
        run = text;
        flush(column + std::max<int>(1, cell.width));
    }
    // Without this a run that reaches the right edge would never be drawn.
    flush(columns_);
}

} // namespace corvanta
