/*
 * Keeps the whole text in `full_` and shows a copy shortened to the current width, made again
 * whenever the size or the font changes.
 */
#include "DashboardFeature/Sidebar/Controls/MiddleElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace corvanta {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    elide();
}

// Measured on the whole text, not the shown one: otherwise a label once shortened would ask for
// less room and stay short.
QSize MiddleElidedLabel::sizeHint() const {
    QFontMetrics metrics(font());
    const auto margins = contentsMargins();
    return {metrics.horizontalAdvance(full_) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    QFontMetrics metrics(font());
    // Room for the ellipsis and a character either side.
    return {metrics.horizontalAdvance(QStringLiteral("W…W")), metrics.height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

// Each pass starts from `full_`, so widening the label brings the letters back. Without any room
// the whole text is set unshortened.
void MiddleElidedLabel::elide() {
    const auto room = contentsRect().width();
    QFontMetrics metrics(font());
    setText(room > 0 && metrics.horizontalAdvance(full_) > room
                ? metrics.elidedText(full_, Qt::ElideMiddle, room)
                : full_);
}

} // namespace corvanta
