/*
 * Draws a single line of text cut to the widget's current width. The text is flattened once on
 * construction and kept whole; the elided form is worked out from the font metrics and the width
 * at each paint, so a resize leaves nothing stale. The size hints come from the same metrics.
 */
#include "PRFeature/Views/OneLineText.h"

#include "CorvantaUI/Kit/InterfaceColors.h"

#include <QEvent>
#include <QPainter>

namespace corvanta {

namespace {

// Line breaks and tabs in outside text would draw as boxes or break the line: they read as spaces.
QString flattened(QString text) {
    for (auto& character : text)
        if (character == QLatin1Char('\n') || character == QLatin1Char('\r') ||
            character == QLatin1Char('\t') || character == QChar::LineSeparator ||
            character == QChar::ParagraphSeparator)
            character = QLatin1Char(' ');
    return text;
}

} // namespace

OneLineText::OneLineText(QString text, Qt::TextElideMode elision, QWidget* parent)
    : QWidget(parent), text_(flattened(std::move(text))), elision_(elision) {
    // Reads the member, since the parameter has been moved from; the name holds the full text even
    // when the drawing is elided.
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString OneLineText::shownText() const {
    return fontMetrics().elidedText(text_, elision_, width());
}

void OneLineText::setSecondary(bool secondary) {
    if (secondary_ == secondary)
        return;
    secondary_ = secondary;
    update();
}

QSize OneLineText::sizeHint() const {
    auto metrics = fontMetrics();
    return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize OneLineText::minimumSizeHint() const {
    // A short text keeps its own hint as the minimum, so the minimum width never exceeds the
    // preferred one.
    auto metrics = fontMetrics();
    // Room for the ellipsis and a letter either side of it.
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("W…W"))), metrics.height()};
}

void OneLineText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(secondary_ ? InterfaceColors::secondaryLabel(palette())
                              : palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void OneLineText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Both size hints are measured in the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace corvanta
