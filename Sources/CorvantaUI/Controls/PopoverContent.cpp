/*
 * Sizes a popover to its content and keeps it on the screen. The content sits in a scroll area,
 * and an event filter on it turns each layout request into a call of `remeasure`, which sets the
 * fixed size again. Showing the popover first refreshes the screen limit from the window it is in,
 * then measures.
 */
#include "CorvantaUI/Controls/PopoverContent.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

namespace corvanta {

PopoverContent::PopoverContent(int width, QWidget* content, QWidget* parent)
    : QWidget(parent), width_(width), screenHeight_(screenLimit(QGuiApplication::primaryScreen())),
      content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidget(content_);
    layout->addWidget(scroll_);
    content_->installEventFilter(this);
    setFixedSize(width_, height_);
    remeasure();
}

int PopoverContent::screenLimit(const QScreen* screen) {
    if (!screen)
        return 752;
    return screen->availableGeometry().height() - 48;
}

// Changing the window flags hides a widget, so `show` has to come last.
void PopoverContent::popUp(const QPoint& globalPosition) {
    setWindowFlags(Qt::Popup);
    move(globalPosition);
    show();
}

void PopoverContent::remeasure() {
    int contentWidth = width_;
    int measured = content_->hasHeightForWidth() ? content_->heightForWidth(contentWidth)
                                                 : content_->sizeHint().height();
    // A measure of zero or less keeps the previous height. `height_` stays uncapped: content 1200
    // high on a screen with 1080 available gives a limit of 1032, so the popover is 1032 high and
    // scrolls while `measuredHeight` answers 1200.
    if (measured > 0)
        height_ = measured;
    setFixedSize(width_, std::max(1, std::min(screenHeight_, height_)));
}

bool PopoverContent::eventFilter(QObject* watched, QEvent* event) {
    // The content's layout changed: its height may have too.
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        remeasure();
    return QWidget::eventFilter(watched, event);
}

void PopoverContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time it opens, the limit is the screen it opens on.
    if (auto* handle = window()->windowHandle())
        screenHeight_ = screenLimit(handle->screen());
    remeasure();
}

} // namespace corvanta
