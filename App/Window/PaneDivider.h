#pragma once

#ifndef Q_MOC_RUN
#include "CorvantaDomain/Terminal/PaneLayout.h"
#endif

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace corvanta {

// The draggable line between two side-by-side panes. It takes one pixel in its owner's layout (the
// `anchor`, a plain 1-pixel widget) and lays an 11-pixel strip over both neighbours, so the pointer
// need not find the line itself. A drag writes the controlled pane's width at once; a double click
// asks the owner for the default width.
class PaneDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 5;
    static constexpr int dragThreshold = 10;

    // The width bound to the controlled pane: read and written through the owner's setting.
    struct Binding {
        std::function<double()> get;
        std::function<void(double)> set;
    };

    PaneDivider(Binding width, PaneLayout::Bounds range, bool controlsLeadingPane,
                std::function<void()> onReset, QWidget* anchor);

    // The width a drag sets: from the width at its start and the total horizontal travel, kept in range.
    static double draggedWidth(double widthAtStart, double translation, PaneLayout::Bounds range,
                               bool controlsLeadingPane);

    std::optional<double> widthAtDragStart() const { return widthAtDragStart_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void follow();

    Binding width_;
    PaneLayout::Bounds range_;
    bool controlsLeadingPane_;
    std::function<void()> onReset_;
    QPointer<QWidget> anchor_;
    std::optional<double> widthAtDragStart_;
    std::optional<QPointF> pressedAt_; // global: the divider itself moves while dragged
};

} // namespace corvanta
