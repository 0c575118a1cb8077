#pragma once

// The rectangular (column) selection of a terminal pane: Alt-drag over the pane marks cells with a
// translucent rectangle, and the release copies exactly those cells, gutter marks stripped. The
// rectangle then follows the output until it scrolls away or a click elsewhere ends it. The
// selector takes the pane's mouse events before the view does (see `handle`).

#include <QPointF>
#include <QPointer>
#include <QRect>
#include <optional>
#include <utility>

class QMouseEvent;
class QWidget;

namespace corvanta {

class PaneTerminalView;

class BlockSelector {
public:
    // A closed range of rows or columns: first and last.
    using Span = std::pair<std::int64_t, std::int64_t>;
    struct CellRange {
        Span rows;
        Span columns;
    };

    explicit BlockSelector(PaneTerminalView& view);
    ~BlockSelector();
    BlockSelector(const BlockSelector&) = delete;
    BlockSelector& operator=(const BlockSelector&) = delete;

    // Takes a mouse event of the pane's window; returns it to let it go on, or nothing when consumed.
    QMouseEvent* handle(QMouseEvent* event);
    // Moves the rectangle after new output.
    void follow();
    void clear();

    const QWidget* overlay() const { return overlay_; }
    std::optional<Span> heldRows() const { return heldRows_; }
    std::optional<Span> heldColumns() const { return heldColumns_; }

private:
    void begin(QPointF point);
    void finish(QPointF point);
    std::optional<CellRange> cellRange(QPointF from, QPointF to) const;
    QRect rectangle(const CellRange& range) const;
    void copyCells(const CellRange& range);

    QPointer<PaneTerminalView> view_;
    std::optional<QPointF> anchor_;
    QPointer<QWidget> overlay_;
    std::optional<Span> heldRows_;
    std::optional<Span> heldColumns_;
};

} // namespace corvanta
