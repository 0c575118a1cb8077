/*
 * Holds one content widget in a frame whose width switches between the pane width and zero. The
 * setters store a changed value and call apply(), and resize events place the content again.
 */
#include "CorvantaUI/Terminal/RetainedPane.h"

#include "CorvantaUI/Terminal/WidgetVisibility.h"

#include <QResizeEvent>

namespace corvanta {

// apply() and resizeEvent() use content_ unchecked, so `content` must return a widget, not null.
RetainedPane::RetainedPane(bool isExpanded, int width,
                           const std::function<QWidget*(QWidget* parent)>& content, QWidget* parent)
    : QWidget(parent), isExpanded_(isExpanded), width_(std::max(0, width)), content_(content(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    apply();
}

void RetainedPane::setExpanded(bool expanded) {
    if (expanded != isExpanded_) {
        isExpanded_ = expanded;
        apply();
    }
}

void RetainedPane::setPaneWidth(int width) {
    width = std::max(0, width);
    if (width != width_) {
        width_ = width;
        apply();
    }
}

void RetainedPane::apply() {
    // Comes before the geometry below, which reads width(): with width_ at 300, a collapsed frame
    // puts the content at x = -300, an expanded one at 0.
    setFixedWidth(isExpanded_ ? width_ : 0);
    setKeptHidden(*this, !isExpanded_);
    // The content keeps its full width and hangs from the trailing edge; the frame clips it.
    content_->setGeometry(width() - width_, 0, width_, height());
}

void RetainedPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->setGeometry(width() - width_, 0, width_, height());
}

} // namespace corvanta
