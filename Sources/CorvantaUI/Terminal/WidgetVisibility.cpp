/*
 * Hides a widget by drawing it at zero opacity, so it keeps its place in the layout, and tells
 * whether a widget is shown by walking up its parents, counting that transparency as hidden.
 */
#include "CorvantaUI/Terminal/WidgetVisibility.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace corvanta {

bool isOnScreen(const QWidget& widget) {
    for (const QWidget* current = &widget; current; current = current->parentWidget()) {
        if (current->isHidden()) {
            return false;
        }
        // Qt still reports a widget at zero opacity as visible, so isHidden() alone would miss it;
        // a disabled effect changes nothing.
        if (const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(current->graphicsEffect());
            effect && effect->isEnabled() && effect->opacity() <= 0) {
            return false;
        }
        if (current->isWindow() && current->windowOpacity() <= 0) {
            return false;
        }
    }
    return true;
}

void setKeptHidden(QWidget& widget, bool hidden) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (hidden) {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(&widget);
            widget.setGraphicsEffect(effect);
        }
        effect->setOpacity(0);
    } else if (effect) {
        widget.setGraphicsEffect(nullptr); // drawing through an effect costs; none while shown
    }
    // Mouse delivery passes over the whole subtree of a widget that is transparent for it.
    widget.setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
    if (hidden) {
        // Unlike hide(), zero opacity does not move keyboard focus, so typed keys would still
        // reach the unseen widget or a descendant.
        if (QWidget* focused = widget.focusWidget();
            focused && (focused == &widget || widget.isAncestorOf(focused))) {
            focused->clearFocus();
        }
    }
}

} // namespace corvanta
