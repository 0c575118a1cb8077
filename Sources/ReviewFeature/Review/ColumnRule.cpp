/*
 * Keeps a thin child widget over its host at a distance worked out from a font, and paints it as a
 * faint line. Setting the font and a resize of the host, seen through an event filter, both lead
 * back to the same placing step.
 */
#include "ReviewFeature/Review/ColumnRule.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace corvanta {

ColumnRule::ColumnRule(int column, double inset, QWidget* host)
    : QWidget(host), column_(column), inset_(inset) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    host->installEventFilter(this);
    place();
}

void ColumnRule::setFont(const QFont& font) {
    font_ = font;
    place();
}

double ColumnRule::offset() const {
    return inset_ + column_ * QFontMetricsF(font_).horizontalAdvance(QLatin1Char('M'));
}

bool ColumnRule::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ColumnRule::place() {
    auto* host = parentWidget();
    int x = static_cast<int>(std::lround(offset()));
    // Mirrored from the right edge: in a host 300 wide, an offset of 55 gives x = 244.
    if (layoutDirection() == Qt::RightToLeft)
        x = host->width() - 1 - x;
    setGeometry(x, 0, 1, host->height());
    raise();
}

void ColumnRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor separator = palette().color(QPalette::WindowText);
    separator.setAlphaF(0.2);
    painter.fillRect(rect(), separator);
}

} // namespace corvanta
