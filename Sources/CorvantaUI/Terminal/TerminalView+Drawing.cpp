/*
 * Paints the terminal's visible grid with QPainter. A paint event is narrowed to the rows it
 * touches; lineCells copies each of them into the shared rowScratch_ buffer and drawRow paints it,
 * backgrounds before text. The cursor comes last, on top of the finished rows, and is left out
 * while the view is scrolled back. Positions are whole multiples of the cell size worked out by
 * updateMetrics, so no text is measured here.
 */
#include "CorvantaUI/Terminal/TerminalView.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <vterm.h>

namespace corvanta {

namespace {

// Leaves out control characters and DEL (0x7F). What passes fits in one UTF-16 unit, which drawRow
// relies on when it appends the character to a run as a single QChar.
bool printableAscii(char32_t c) {
    return c >= 0x20 && c < 0x7F;
}

} // namespace

void TerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    const int gridRight = columns_ * cellWidth_;
    // The widget is marked opaque, so Qt does not erase it first. This fill also stands for
    // default cell backgrounds, which drawRow skips, and for the strip beside or below the last
    // whole cell.
    painter.fillRect(area, reverseScreen_ ? foreground_ : background_);
    const int firstRow = std::max(0, area.top() / cellHeight_);
    // QRect::bottom() is inclusive, so no extra row is taken: with cells 16 high, an area from y
    // 20 to 47 gives rows 1 to 2.
    const int lastRow = std::min(rows_ - 1, area.bottom() / cellHeight_);
    std::vector<Cell>& cells = rowScratch_;
    for (int row = firstRow; row <= lastRow; ++row) {
        lineCells(viewportRow() + row, cells);
        drawRow(painter, row, cells);
    }
    // The cursor's row counts from the top of the live screen, which no longer lines up with the
    // viewport once the user has scrolled back.
    if (scrolledBack_ != 0 || !cursorVisible_) {
        return;
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    // Skips a cursor outside the repainted rows; the column test also keeps the index into cells
    // below in range.
    if (cursor.row < firstRow || cursor.row > lastRow || cursor.col >= columns_) {
        return;
    }
    lineCells(viewportRow() + cursor.row, cells);
    const Cell& under = cells[static_cast<std::size_t>(cursor.col)];
    // On the first half of a wide character the cursor covers both of its cells.
    const int width = (under.width == 2 ? 2 : 1) * cellWidth_;
    const QRect box(cursor.col * cellWidth_, cursor.row * cellHeight_, std::min(width, gridRight),
                    cellHeight_);
    const QColor colour = reverseScreen_ ? background_ : foreground_;
    if (!hasFocus()) {
        painter.setPen(colour);
        // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height,
        // so the box is shrunk to stay inside the cell.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        return;
    }
    switch (cursorShape_) {
    case CursorShape::block: {
        painter.fillRect(box, colour);
        // The fill has just hidden the character, so it is drawn again in the opposite colour.
        // Blank cells need no second pass.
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
        painter.fillRect(QRect(box.left(), box.bottom() - 1, box.width(), 2), colour);
        break;
    case CursorShape::bar:
        painter.fillRect(QRect(box.left(), box.top(), 2, box.height()), colour);
        break;
    }
}

// viewRow counts from the top of the viewport and fixes the pixel position; the selection is kept
// in buffer rows, hence the conversion on the first line.
void TerminalView::drawRow(QPainter& painter, int viewRow, std::vector<Cell>& cells) const {
    const std::int64_t bufferRow = viewportRow() + viewRow;
    const int top = viewRow * cellHeight_;
    const int baseline = top + ascent_;

    // Colours stay packed while runs are formed and become QColors only when drawn. Two packed
    // values of our own stand for the selection's colours; "default" is told apart by its side.
    constexpr std::uint32_t selectionBackground = 3u << 24;
    // These markers use 3 to 6 in the top byte, above the kinds 0 to 2 that packColour produces,
    // so no cell colour can be mistaken for one of them.
    constexpr std::uint32_t selectionText = 4u << 24;
    constexpr std::uint32_t defaultForeground = 5u << 24;
    constexpr std::uint32_t defaultBackground = 6u << 24;
    const QColor selectionColour = palette().color(QPalette::Highlight);
    const QColor selectionTextColour = palette().color(QPalette::HighlightedText);
    auto colourOf = [&](std::uint32_t packed) {
        switch (packed) {
        case selectionBackground:
            return selectionColour;
        case selectionText:
            return selectionTextColour;
        case defaultForeground:
            return resolveColour(0, true);
        case defaultBackground:
            return resolveColour(0, false);
        default:
            return resolveColour(packed, true);
        }
    };
    struct Style {
        std::uint32_t foreground;
        std::uint32_t background;
    };
    // Default colours get a marker for their side before the inverse swap. With both left at 0 the
    // swap would change nothing; this way an inverse default cell becomes background-coloured text
    // on a foreground-coloured fill. The selection is applied last and overrides inverse too.
    auto styleOf = [&](const Cell& cell, int column) {
        Style style{cell.foreground == 0 ? defaultForeground : cell.foreground,
                    cell.background == 0 ? defaultBackground : cell.background};
        if (cell.attributes & Cell::inverse) {
            std::swap(style.foreground, style.background);
        }
        if (selection_ && cellSelected(bufferRow, column)) {
            style = Style{selectionText, selectionBackground};
        }
        return style;
    };

    // Backgrounds first, in runs of one colour, so that wide glyphs are not painted over.
    std::uint32_t runBackground = defaultBackground;
    int runStart = 0;
    // Runs one step past the last column so that the final run is closed by the same test as the
    // others.
    for (int column = 0; column <= columns_; ++column) {
        std::uint32_t background = defaultBackground;
        if (column < columns_) {
            const Cell& cell = cells[static_cast<std::size_t>(column)];
            // The second half of a wide character takes the first half's colour.
            background = cell.width == 0 && column > 0 ? runBackground : styleOf(cell, column).background;
        }
        if (column == columns_ || background != runBackground) {
            // With backgrounds default, default, red, red, default, column 2 closes a run that
            // needs no fill and column 4 fills two cells from column 2.
            if (column > runStart && runBackground != defaultBackground) {
                painter.fillRect(
                    QRect(runStart * cellWidth_, top, (column - runStart) * cellWidth_, cellHeight_),
                    colourOf(runBackground));
            }
            runStart = column;
            runBackground = background;
        }
    }

    // Text: runs of plain ASCII in one style share a draw call; anything else is drawn in its own cell.
    QString run;
    int runColumn = 0;
    std::uint32_t runForeground = 0;
    std::uint8_t runAttributes = 0;
    // Neither start value can match a real run: font indexes are 0 to 3 and styleOf replaces a
    // foreground of 0. The first run therefore sets both font and pen.
    int currentFont = -1;
    std::uint32_t currentPen = 0;
    constexpr std::uint8_t styleBits = Cell::bold | Cell::italic | Cell::underline | Cell::strike;
    auto flush = [&](int endColumn) {
        // Underlined or struck blanks are kept, since an emptied run would return below before its
        // line is drawn.
        while (!run.isEmpty() && run.back() == QLatin1Char(' ') &&
               !(runAttributes & (Cell::underline | Cell::strike))) {
            run.chop(1);
        }
        if (run.isEmpty()) {
            return;
        }
        // Bit 0 is bold and bit 1 italic, the same order in which updateMetrics fills
        // styledFonts_.
        const int font = ((runAttributes & Cell::bold) ? 1 : 0) | ((runAttributes & Cell::italic) ? 2 : 0);
        if (font != currentFont) {
            painter.setFont(styledFonts_[static_cast<std::size_t>(font)]);
            currentFont = font;
        }
        const QColor colour = colourOf(runForeground);
        if (runForeground != currentPen) {
            painter.setPen(colour);
            currentPen = runForeground;
        }
        painter.drawText(QPointF(runColumn * cellWidth_, baseline), run);
        const int left = runColumn * cellWidth_;
        const int width = (endColumn - runColumn) * cellWidth_;
        if (runAttributes & Cell::underline) {
            painter.fillRect(QRect(left, baseline + 1, width, 1), colour);
        }
        if (runAttributes & Cell::strike) {
            painter.fillRect(QRect(left, top + cellHeight_ / 2, width, 1), colour);
        }
        run.clear();
    };
    for (int column = 0; column < columns_; ++column) {
        const Cell& cell = cells[static_cast<std::size_t>(column)];
        if (cell.width == 0) {
            continue;
        }
        const char32_t c = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        // Inverse is masked out because styleOf has already put it into the colours.
        const std::uint8_t attributes = cell.attributes & styleBits;
        if (c == U' ' && !(attributes & (Cell::underline | Cell::strike))) {
            // A plain blank draws nothing: it joins a run in progress, or is skipped.
            if (!run.isEmpty()) {
                run.append(QLatin1Char(' '));
            }
            continue;
        }
        const std::uint32_t foreground = styleOf(cell, column).foreground;
        const bool simple = printableAscii(c) && cell.chars[1] == 0 && cell.width == 1;
        if (!run.isEmpty() && (!simple || foreground != runForeground || attributes != runAttributes)) {
            flush(column);
        }
        if (simple) {
            if (run.isEmpty()) {
                runColumn = column;
                runForeground = foreground;
                runAttributes = attributes;
            }
            run.append(QChar(static_cast<char16_t>(c)));
            continue;
        }
        // Combining marks go into one string with their base character, so that Qt shapes them
        // together.
        for (char32_t part : cell.chars) {
            if (part != 0) {
                run += QString::fromUcs4(&part, 1);
            }
        }
        runColumn = column;
        runForeground = foreground;
        runAttributes = attributes;
        // Drawn at once with its own end, so a wide character at column 4 is decorated up to
        // column 6 and the next run starts afresh.
        flush(column + std::max<int>(1, cell.width));
    }
    flush(columns_);
}

} // namespace corvanta
