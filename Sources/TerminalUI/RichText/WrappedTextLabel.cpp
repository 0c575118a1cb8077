/*
 * A word-wrapping label that remembers the heights of the last widths it was asked for, so that a
 * layout's repeated questions skip the text measuring.
 */
#include "TerminalUI/RichText/WrappedTextLabel.h"

#include <QEvent>

namespace corvanta {

WrappedTextLabel::WrappedTextLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
}

bool WrappedTextLabel::sameContent() const {
    return text_ == text() && font_ == font() && margins_ == contentsMargins() && indent_ == indent() &&
           margin_ == margin();
}

int WrappedTextLabel::heightForWidth(int width) const {
    // QLabel's setters are not virtual, so changes are noticed here, by comparing with the values
    // of the last measurement.
    if (!sameContent()) {
        text_ = text();
        font_ = font();
        margins_ = contentsMargins();
        indent_ = indent();
        margin_ = margin();
        heights_.fill({});
    }
    for (const auto& measured : heights_)
        if (measured.width == width)
            return measured.height;
    auto height = QLabel::heightForWidth(width);
    // The slots form a ring: once all are used, the oldest height is overwritten.
    heights_[next_] = {width, height};
    next_ = (next_ + 1) % heights_.size();
    return height;
}

void WrappedTextLabel::changeEvent(QEvent* event) {
    // A new style can change the text's metrics without changing its font.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        heights_.fill({});
    QLabel::changeEvent(event);
}

} // namespace corvanta
