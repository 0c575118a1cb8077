#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <string>

class QVariantAnimation;

namespace corvanta {

class UserDefaults;

// The small symbol inside the sidebar's borderless buttons: a quiet rounded highlight while the
// pointer is over it or its button has keyboard focus, and a turn by an angle, both animated.
class SidebarIcon : public QWidget {
    Q_OBJECT
public:
    // `focusSource` is the enclosing button whose keyboard focus highlights the icon.
    SidebarIcon(std::string systemName, int verticalPadding, qreal rotation, const UserDefaults& defaults,
                QWidget* focusSource, QWidget* parent = nullptr);

    void setRotation(qreal degrees);
    void setColour(std::optional<QColor> colour);
    qreal rotation() const { return rotation_; }
    // The angle drawn now, on its way to `rotation` while animating.
    qreal drawnRotation() const { return drawnRotation_; }
    bool isHovered() const { return isHovered_; }
    bool isFocused() const { return isFocused_; }
    bool isHighlighted() const { return isHovered_ || isFocused_; }
    // The highlight's opacity as drawn now.
    qreal highlightOpacity() const { return drawnHighlight_; }
    static constexpr qreal highlightedOpacity = 0.08;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void highlightChanged(bool wasHighlighted);
    int symbolSide() const;

    std::string systemName_;
    int verticalPadding_;
    qreal rotation_;
    qreal drawnRotation_;
    const UserDefaults& defaults_;
    std::optional<QColor> colour_;
    bool isHovered_ = false;
    bool isFocused_ = false;
    qreal drawnHighlight_ = 0;
    QVariantAnimation* turn_;
    QVariantAnimation* fade_;
};

} // namespace corvanta
