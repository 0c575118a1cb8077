#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPalette>
#include <QRectF>
#include <QString>

class QFrame;
class QPainter;
class QWidget;

namespace corvanta {

// The standard quick animation: ease-out over 0.15 seconds.
struct Motion {
    static constexpr int quickMilliseconds = 150;
    static QEasingCurve quickCurve() { return QEasingCurve(QEasingCurve::OutCubic); }
};

// Help shown when the pointer rests over the view, anywhere in its area; clicks still reach it. The
// text is also the view's accessible description.
void hoverHelp(QWidget* view, const QString& text);
// "text (shortcut)".
void hoverHelp(QWidget* view, const QString& text, const QString& shortcut);

// A text field or editor whose text can still be selected and copied but not changed, drawn faded
// with a help tip saying so.
inline constexpr const char* readOnlyHelp = "Read-only here; the text can still be selected and copied";
void setReadOnlyLook(QWidget* view, bool isReadOnly);

// Hides a view without removing it: it keeps its place and its state, is drawn fully transparent and
// lets clicks through.
void setHiddenKeepingPlace(QWidget* view, bool isHidden);

// Whether a view can be seen as far as its own chain of parents tells: none of them hidden or fully
// transparent. A view in no window counts as on screen.
bool isOnScreen(const QWidget* view);

// A one-line horizontal rule in the palette's mid colour, between rows of a panel.
QFrame* horizontalDivider(QWidget* parent);

// The tab buttons' capsule.
namespace TabCapsule {
inline constexpr int horizontalPadding = 8;
inline constexpr int verticalPadding = 3;
inline constexpr int contentSpacing = 4;
// The accent colour at 0.25 when selected (hovered or not), the text colour at 0.08 when only hovered,
// clear otherwise.
QColor fill(bool isSelected, bool isHovered, const QPalette& palette);
void paint(QPainter& painter, const QRectF& rect, bool isSelected, bool isHovered, const QPalette& palette);
} // namespace TabCapsule

} // namespace corvanta
