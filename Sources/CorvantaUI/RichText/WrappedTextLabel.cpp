#include "CorvantaUI/RichText/WrappedTextLabel.h"

#include "CorvantaUI/RichText/LinkTint.h"

#include <QEvent>
#include <QTextDocument>

namespace corvanta {

WrappedTextLabel::WrappedTextLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
}

bool WrappedTextLabel::sameContent() const {
    return text_ == text() && font_ == font() && margins_ == contentsMargins() && indent_ == indent() &&
           margin_ == margin();
}

int WrappedTextLabel::heightForWidth(int width) const {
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
    followLinkColour();
    auto height = QLabel::heightForWidth(width);
    heights_[next_] = {width, height};
    next_ = (next_ + 1) % heights_.size();
    return height;
}

void WrappedTextLabel::changeEvent(QEvent* event) {
    // A new style can change the text's metrics without changing its font.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        heights_.fill({});
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followLinkColour();
}

void WrappedTextLabel::paintEvent(QPaintEvent* event) {
    followLinkColour();
    QLabel::paintEvent(event);
}

void WrappedTextLabel::followLinkColour() const {
    // The label keeps rich text in a document of its own, made with the text and read into it again,
    // with the application's link colour, whenever the label next lays it out after a change of text.
    // Watching the document catches each reading before anything is drawn from it.
    auto* document = findChild<QTextDocument*>();
    if (document != document_) {
        document_ = document;
        if (document)
            connect(document, &QTextDocument::contentsChanged, this, [this] { tintLinks(); });
    }
    tintLinks();
}

void WrappedTextLabel::tintLinks() const {
    // Recolouring changes the document, which reports it again; the second pass finds nothing to do.
    if (document_)
        corvanta::tintLinks(*document_, palette().color(QPalette::Link));
}

} // namespace corvanta
