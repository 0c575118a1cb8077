#include "SessionFeature/SessionsManager/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <cmath>

namespace corvanta {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Its natural width when there is room, down to the ellipsis when there is not.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    // Line breaks in outside text would make a second line; they show as spaces.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (flat == full_)
        return;
    full_ = flat;
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")), fontMetrics().height());
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up and one over: a width the whole text fits in, never cut by a rounding.
    auto width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))) + 1;
    return QSize(width, fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide() {
    const int room = contentsRect().width();
    QString shown = QFontMetricsF(font()).horizontalAdvance(full_) <= room
                        ? full_
                        : fontMetrics().elidedText(full_, mode_, room);
    if (shown != text())
        setText(shown);
}

} // namespace corvanta
