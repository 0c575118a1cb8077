/*
 * Mouse events drive the selection: a press sets the anchor and creates the overlay, moves resize
 * it, and the release copies the cells and records what is held. The anchor exists only during a
 * drag and the held ranges only after one, while the overlay spans both. Held rows are counted
 * from the view's scroll position plus the visible row, which lets follow() place the rectangle
 * again after scrolling. Clearing resets all of this and is also run when the view reports a
 * native selection.
 */
#include "CorvantaUI/Terminal/BlockSelector.h"

#include "CorvantaDomain/Terminal/PasteableText.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/WidgetVisibility.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace corvanta {

namespace {

// The rectangle over the selected cells: the accent colour's outline over a fifth of its strength.
class BlockOverlay : public QWidget {
public:
    explicit BlockOverlay(QWidget* parent) : QWidget(parent) {
        // The overlay covers part of the pane, so mouse events have to pass through it to reach
        // the view.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.2f);
        painter.fillRect(rect(), fill);
        painter.setPen(accent);
        // A thin outline is drawn one pixel past the right and bottom of its rectangle, so it is
        // shrunk to stay inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

bool isWhitespaceOnly(const std::string& text) {
    // Empty text counts as whitespace too, since all_of holds for an empty range.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

BlockSelector::BlockSelector(PaneTerminalView& view) : view_(&view) {
    view.onNativeSelection = [this] { clear(); };
}

BlockSelector::~BlockSelector() {
    if (view_) {
        // The callback captures this selector, so it must not stay in a view that outlives it.
        // Both pointers are QPointers and are null if the view, which owns the overlay as its
        // child, was destroyed first.
        view_->onNativeSelection = nullptr;
    }
    if (overlay_) {
        delete overlay_.data();
    }
}

QMouseEvent* BlockSelector::handle(QMouseEvent* event) {
    if (!view_) {
        return event;
    }
    // The event may carry another widget's coordinates, so the point goes through global ones into
    // the view's.
    const QPointF point = view_->mapFromGlobal(event->globalPosition());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton) {
            return event;
        }
        if ((event->modifiers() & Qt::AltModifier) && view_->window()->windowHandle() && isOnScreen(*view_) &&
            QRectF(view_->rect()).contains(point)) {
            begin(point);
            return nullptr;
        }
        // Any other left press ends the block selection, yet still goes on to its target.
        clear();
        return event;
    case QEvent::MouseMove:
        if (!(event->buttons() & Qt::LeftButton) || !anchor_) {
            return event;
        }
        if (const auto range = cellRange(*anchor_, point); range && overlay_) {
            overlay_->setGeometry(rectangle(*range));
        }
        return nullptr;
    case QEvent::MouseButtonRelease:
        if (event->button() != Qt::LeftButton || !anchor_) {
            return event;
        }
        finish(point);
        return nullptr;
    default:
        return event;
    }
}

void BlockSelector::begin(QPointF point) {
    // Clearing comes first because it also resets the anchor; the native selection is dropped
    // before the anchor is set for the same reason, as its callback runs clear().
    clear();
    view_->setFocus(Qt::MouseFocusReason);
    view_->clearSelection();
    anchor_ = point;
    auto* overlay = new BlockOverlay(view_);
    overlay->setGeometry(QRect(point.toPoint(), QSize(0, 0)));
    overlay->show();
    overlay->raise();
    overlay_ = overlay;
}

std::optional<BlockSelector::CellRange> BlockSelector::cellRange(QPointF from, QPointF to) const {
    const int rows = view_->rows();
    const int columns = view_->columns();
    if (rows <= 0 || columns <= 0 || view_->width() <= 0 || view_->height() <= 0) {
        return std::nullopt;
    }
    const QSizeF cell = PaneTerminalView::cellSize(*view_);
    auto rowOf = [&](QPointF p) {
        // Points outside the pane are clamped to the nearest edge cell, so a drag may leave the
        // view.
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(p.y() / cell.height()), 0, rows - 1);
    };
    auto columnOf = [&](QPointF p) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(p.x() / cell.width()), 0, columns - 1);
    };
    // Ordering the ends lets a drag go in any direction. With cells of 8 by 16, dragging from (50,
    // 40) to (20, 10) gives rows 0 to 2 and columns 2 to 6.
    return CellRange{{std::min(rowOf(from), rowOf(to)), std::max(rowOf(from), rowOf(to))},
                     {std::min(columnOf(from), columnOf(to)), std::max(columnOf(from), columnOf(to))}};
}

QRect BlockSelector::rectangle(const CellRange& range) const {
    const QSizeF cell = PaneTerminalView::cellSize(*view_);
    const QRectF area(cell.width() * static_cast<double>(range.columns.first),
                      cell.height() * static_cast<double>(range.rows.first),
                      cell.width() * static_cast<double>(range.columns.second - range.columns.first + 1),
                      cell.height() * static_cast<double>(range.rows.second - range.rows.first + 1));
    return area.toRect();
}

void BlockSelector::finish(QPointF point) {
    const auto range = anchor_ ? cellRange(*anchor_, point) : std::nullopt;
    anchor_.reset();
    if (!range) {
        clear();
        return;
    }
    copyCells(*range);
    const std::int64_t viewportRow = view_->snapshot().viewportRow;
    // Visible rows become scroll-independent here: rows 2 to 4 at viewport row 100 are held as 102
    // to 104.
    heldRows_ = Span{range->rows.first + viewportRow, range->rows.second + viewportRow};
    heldColumns_ = range->columns;
}

void BlockSelector::copyCells(const CellRange& range) {
    const auto snapshot = view_->snapshot();
    std::string joined;
    bool first = true;
    for (const auto& row : snapshot.visibleRows) {
        if (row.row < range.rows.first || row.row > range.rows.second) {
            continue;
        }
        const QString text = QString::fromStdString(row.text);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        QString line;
        for (std::size_t column = 0; column < row.cellWidths.size(); ++column) {
            // A cell without width has no text of its own, so it is passed over without using up a
            // grapheme. For a wide character followed by "a", the widths 2, 0, 1 put "a" at column
            // 2. The wide character is copied only if its first column is in the range.
            if (row.cellWidths[column] <= 0) {
                continue;
            }
            // The row's text can end before its cells do; nothing is left to copy then.
            if (start >= text.size()) {
                break;
            }
            graphemes.setPosition(start);
            qsizetype end = graphemes.toNextBoundary();
            if (end < 0) {
                end = text.size();
            }
            const auto index = static_cast<std::int64_t>(column);
            if (index >= range.columns.first && index <= range.columns.second) {
                line += text.mid(start, end - start);
            }
            start = end;
        }
        // The break goes between rows, so a selected row with no text still yields an empty line.
        if (!first) {
            joined.push_back('\n');
        }
        first = false;
        joined += std::string(PasteableText::strippingGutter(line.toStdString()));
    }
    // A blank block leaves the clipboard alone, though the rectangle stays in place.
    if (isWhitespaceOnly(joined)) {
        return;
    }
    view_->selectedBlockText = joined;
    view_->copy();
}

void BlockSelector::follow() {
    if (!view_ || !heldRows_ || !heldColumns_ || !overlay_) {
        return;
    }
    const auto snapshot = view_->snapshot();
    // Continuing the example of 102 to 104, a viewport row of 103 gives -1 to 1, and the rectangle
    // is cut to rows 0 to 1. It is cleared once no held row is visible.
    const std::int64_t first = heldRows_->first - snapshot.viewportRow;
    const std::int64_t last = heldRows_->second - snapshot.viewportRow;
    if (last < 0 || first >= snapshot.rows) {
        clear();
        return;
    }
    overlay_->setGeometry(rectangle(CellRange{
        {std::max<std::int64_t>(first, 0), std::min<std::int64_t>(last, snapshot.rows - 1)}, *heldColumns_}));
}

void BlockSelector::clear() {
    if (overlay_) {
        // Deletion waits for the event loop, so the overlay is hidden at once and the pointer
        // freed for a new one.
        overlay_->hide();
        overlay_->deleteLater();
        overlay_ = nullptr;
    }
    anchor_.reset();
    heldRows_.reset();
    heldColumns_.reset();
    if (view_) {
        view_->selectedBlockText.reset();
    }
}

} // namespace corvanta
