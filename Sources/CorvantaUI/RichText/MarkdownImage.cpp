#include "CorvantaUI/RichText/MarkdownImage.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/RichText/ImageLoader.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// Longer addresses keep their scheme, host and port whole and lose the middle of the rest.
constexpr qsizetype shownAddressLength = 96;
constexpr qsizetype shownTailLength = 30;

// The address as sent, every character encoded so that none can pass for another, the middle of a
// long one left out; "&" doubled, as a button reads it as the mark of its shortcut key.
QString shownAddress(const QUrl& url) {
    auto address = url.toString(QUrl::FullyEncoded);
    if (address.size() > shownAddressLength) {
        auto origin =
            url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
        auto head = std::max(origin.size(), shownAddressLength - shownTailLength);
        address = address.left(head) + QChar(0x2026) + address.right(shownTailLength);
    }
    return address.replace('&', QStringLiteral("&&"));
}

} // namespace

MarkdownImage::MarkdownImage(QLabel* label, const QUrl& url, QWidget* parent)
    : QWidget(parent), label_(label), url_(url) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label_);
    // The policy of the label it wraps: the full width offered.
    setSizePolicy(label_->sizePolicy());
    if (url_.isLocalFile() || ImageLoader::isGitHubAttachment(url_)) {
        load();
        return;
    }
    button_ = new QPushButton(QStringLiteral("Load image from %1").arg(shownAddress(url_)));
    button_->setAccessibleName(QStringLiteral("Load image"));
    OutsideText::setToolTip(button_, url_.toString(QUrl::FullyEncoded));
    layout->addWidget(button_, 0, Qt::AlignLeft);
    connect(button_, &QPushButton::clicked, this, &MarkdownImage::load);
    setState(State::asking);
}

void MarkdownImage::load() {
    if (state_ == State::shown || (button_ && state_ == State::loading))
        return;
    if (button_) {
        button_->setEnabled(false);
        button_->setText(QStringLiteral("Loading\u2026"));
    }
    setState(State::loading);
    QPointer<MarkdownImage> self(this);
    ImageLoader::load(url_, this, [self](QImage image) {
        if (!self)
            return;
        if (image.isNull()) {
            if (self->button_) {
                self->button_->setText(QStringLiteral("Could not load the image from %1. Try again")
                                           .arg(shownAddress(self->url_)));
                self->button_->setEnabled(true);
            }
            self->setState(State::failed);
            return;
        }
        if (self->button_)
            self->button_->hide();
        auto pixmap = QPixmap::fromImage(image);
        auto* target = self->label_;
        auto width = std::min(pixmap.width(), std::max(target->width(), 200));
        auto scaled = pixmap.scaledToWidth(width, Qt::SmoothTransformation);
        target->setWordWrap(false);
        target->setMinimumHeight(scaled.height());
        target->setPixmap(scaled);
        self->setState(State::shown);
    });
}

void MarkdownImage::setState(State state) {
    state_ = state;
    emit stateChanged(state);
}

} // namespace corvanta
