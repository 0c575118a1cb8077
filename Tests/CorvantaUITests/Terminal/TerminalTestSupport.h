#pragma once

// Small helpers shared by the terminal view tests.

#include "CorvantaUI/Terminal/TerminalView.h"
#include "CorvantaUI/Terminal/TerminalViewDelegate.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <string>

namespace corvanta::testing {

// Records what a view sends to its program.
struct SentBytes : TerminalViewDelegate {
    std::string sent;
    void send(TerminalView&, std::span<const std::uint8_t> bytes) override {
        sent.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

// Resizes `view` to exactly `columns` × `rows` cells, its scroller included when shown.
inline void sizeGrid(TerminalView& view, int columns, int rows) {
    const QSize cell = view.cellPixelSize();
    auto* bar = view.findChild<QScrollBar*>();
    const int scroller = bar && !bar->isHidden() ? bar->sizeHint().width() : 0;
    view.resize(columns * cell.width() + scroller, rows * cell.height());
}

// The point inside a cell at (`column`, `row`), counted in cells from the top left; fractions allowed.
inline QPointF cellPoint(const TerminalView& view, double column, double row) {
    const QSize cell = view.cellPixelSize();
    return {column * cell.width(), row * cell.height()};
}

// A mouse event for `widget` at a point of its own.
inline QMouseEvent mouseEvent(QEvent::Type type, const QWidget& widget, QPointF point, Qt::MouseButton button,
                              Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
    return QMouseEvent(type, point, widget.mapToGlobal(point), button, buttons, modifiers);
}

} // namespace corvanta::testing
