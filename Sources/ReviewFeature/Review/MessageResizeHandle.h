#pragma once

#include <QWidget>
#include <functional>
#include <optional>

namespace corvanta {

// The divider above the commit footer: dragging it up makes the message pane taller. Each drag is
// measured from the height at its start and keeps the height between the two limits.
class MessageResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumHeight = 90;
    static constexpr double maximumHeight = 600;
    static constexpr double minimumDragDistance = 10;
    static constexpr int thickness = 7;

    struct Binding {
        std::function<double()> height;
        std::function<void(double)> setHeight;
    };

    explicit MessageResizeHandle(Binding binding, QWidget* parent = nullptr);

    // The height after a drag that moved the pointer `translation` points down from where it started.
    static double draggedHeight(double base, double translation);

    // The height the current drag started from; none between drags.
    std::optional<double> dragBase() const { return dragBase_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Binding binding_;
    std::optional<QPointF> pressedAt_;
    bool dragging_ = false;
    std::optional<double> dragBase_;
};

} // namespace corvanta
