/*
 * Draws plain text in a tone derived from the parent's palette and can shorten it to the current
 * width. The full text is kept apart from what QLabel displays, so each resize or font change cuts
 * it anew from the original. Elision starts with the first setElidedText() and stays on from then.
 * Two helpers build the captions and headers of the settings pages.
 */
#include "Settings/SettingsLabel.h"

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QEvent>

namespace corvanta {

SettingsLabel::SettingsLabel(const QString& text, Tone tone, QWidget* parent)
    : QLabel(parent), full_(text), tone_(tone) {
    setTextFormat(Qt::PlainText);
    setText(text);
    applyTone();
}

void SettingsLabel::setElidedText(const QString& text) {
    elides_ = true;
    full_ = text;
    setWordWrap(false);
    setToolTip(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    applyElision();
}

void SettingsLabel::setTone(Tone tone) {
    tone_ = tone;
    applyTone();
}

QSize SettingsLabel::minimumSizeHint() const {
    // Four ellipsis widths are the floor for an elided label: with an ellipsis 12 pixels wide, it
    // can shrink to 48.
    if (!elides_)
        return QLabel::minimumSizeHint();
    // An elided path gives way to the buttons beside it instead of widening the row.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
}

void SettingsLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new parent brings another source palette, so the colour is worked out again then too.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
    if (event->type() == QEvent::FontChange)
        applyElision();
}

void SettingsLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    applyElision();
}

void SettingsLabel::applyTone() {
    // setPalette() below sends a PaletteChange to this label, and changeEvent() answers it by
    // calling this method again; the flag ends that loop.
    if (applying_)
        return;
    applying_ = true;
    // Derived from the parent's palette, so an appearance change above reaches this label too.
    QPalette source = parentWidget() ? parentWidget()->palette() : QPalette();
    // Only the text colour is set here; every other role keeps following the parent.
    QPalette own;
    QColor colour = tone_ == Tone::secondary ? InterfaceColors::secondaryLabel(source)
                                             : source.color(QPalette::WindowText);
    own.setColor(QPalette::WindowText, colour);
    setPalette(own);
    applying_ = false;
}

void SettingsLabel::applyElision() {
    if (!elides_)
        return;
    // Cutting full_ and not the displayed text lets a widened label regain its missing middle. A
    // width of 0 is raised to 1.
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1)));
}

SettingsLabel* makeSettingsCaption(const QString& text, QWidget* parent) {
    auto* caption = new SettingsLabel(text, SettingsLabel::Tone::secondary, parent);
    caption->setWordWrap(true);
    QFont font = caption->font();
    font.setPointSizeF(preferredFont(TextStyle::caption).pointSize);
    caption->setFont(font);
    return caption;
}

QLabel* makeSettingsHeader(const QString& text, QWidget* parent) {
    auto* header = new QLabel(parent);
    header->setTextFormat(Qt::PlainText);
    header->setText(text);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    return header;
}

} // namespace corvanta
