#pragma once

class QWidget;

namespace corvanta {

// True when neither the widget nor any of its parents is hidden or fully transparent.
bool isOnScreen(const QWidget& widget);

// Hidden while it stays alive: fully transparent and out of the way of the mouse, its state kept.
void setKeptHidden(QWidget& widget, bool hidden);

} // namespace corvanta
