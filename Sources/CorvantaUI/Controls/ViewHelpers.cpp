/*
 * Small helpers that change how existing widgets look and answer. The read-only and hidden looks
 * both work through one opacity effect on the view, so the later call decides the opacity, and
 * `isOnScreen` reads that same effect back. The tab capsule is painted from a colour chosen by its
 * state.
 */
#include "CorvantaUI/Controls/ViewHelpers.h"

#include "CorvantaUI/Controls/OutsideText.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace corvanta {

namespace {

// At full opacity the effect is removed rather than set to 1, and an effect of another kind is
// left alone. Below 1 an existing opacity effect is reused, while another kind is replaced, since
// a widget holds one graphics effect and deletes the old one.
void setOpacity(QWidget* view, double opacity) {
    if (opacity >= 1) {
        if (qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect()))
            view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

void hoverHelp(QWidget* view, const QString& text) {
    OutsideText::setToolTip(view, text);
    view->setAccessibleDescription(text);
}

void hoverHelp(QWidget* view, const QString& text, const QString& shortcut) {
    hoverHelp(view, text + QStringLiteral(" (") + shortcut + QLatin1Char(')'));
}

// A view of another class keeps its editing state but still gets the fading and the help. Turning
// the look off also clears the help, including a text set earlier by `hoverHelp`.
void setReadOnlyLook(QWidget* view, bool isReadOnly) {
    if (auto* line = qobject_cast<QLineEdit*>(view))
        line->setReadOnly(isReadOnly);
    else if (auto* text = qobject_cast<QTextEdit*>(view))
        text->setReadOnly(isReadOnly);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(view))
        plain->setReadOnly(isReadOnly);
    setOpacity(view, isReadOnly ? 0.6 : 1);
    hoverHelp(view, isReadOnly ? QString::fromLatin1(readOnlyHelp) : QString());
}

void setHiddenKeepingPlace(QWidget* view, bool isHidden) {
    setOpacity(view, isHidden ? 0 : 1);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, isHidden);
}

// An effect at opacity 0 on a parent hides its children too, so a view inside one passed to
// `setHiddenKeepingPlace` answers false.
bool isOnScreen(const QWidget* view) {
    for (auto* current = view; current; current = current->parentWidget()) {
        // A window's own visibility is not asked, as for a view in no window.
        if (!current->isWindow() && current->isHidden())
            return false;
        if (current->isWindow() && current->windowOpacity() <= 0)
            return false;
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(current->graphicsEffect()))
            if (effect->isEnabled() && effect->opacity() <= 0)
                return false;
    }
    return true;
}

namespace TabCapsule {

QColor fill(bool isSelected, bool isHovered, const QPalette& palette) {
    if (isSelected) {
        QColor accent = palette.color(QPalette::Highlight);
        accent.setAlphaF(0.25);
        return accent;
    }
    if (isHovered) {
        QColor primary = palette.color(QPalette::WindowText);
        primary.setAlphaF(0.08);
        return primary;
    }
    return Qt::transparent;
}

void paint(QPainter& painter, const QRectF& rect, bool isSelected, bool isHovered, const QPalette& palette) {
    QPainterPath capsule;
    // Half the height makes the ends full half circles: a tab 20 high gets a radius of 10.
    double radius = rect.height() / 2;
    capsule.addRoundedRect(rect, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsule, fill(isSelected, isHovered, palette));
    painter.restore();
}

} // namespace TabCapsule

QFrame* horizontalDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace corvanta
