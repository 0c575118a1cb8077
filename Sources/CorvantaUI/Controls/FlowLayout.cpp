/*
 * Implements Qt's layout interface over one placement routine: the preferred size, the height for
 * a width and the final geometry all come from arrangement(), so the height reported for a width
 * agrees with what setGeometry places. The layout owns its items until takeAt hands one out.
 */
#include "CorvantaUI/Controls/FlowLayout.h"

#include <QWidget>
#include <limits>

namespace corvanta {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // Deleting a widget's layout item leaves the widget itself alive; that belongs to its parent.
    for (auto* item : items_)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    auto* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

FlowLayout::Arrangement FlowLayout::arrangement(int width) const {
    return arrange(count(), width, spacing_, [this](int index, int available) {
        auto* item = items_[static_cast<std::size_t>(index)];
        QSize natural = item->sizeHint();
        // An item with a natural width of 300 in a width of 200 gets 200, and its height is then
        // asked for 200.
        int w = std::min(available, natural.width());
        int h = item->hasHeightForWidth() ? item->heightForWidth(w) : natural.height();
        return QSize(w, h);
    });
}

int FlowLayout::heightForWidth(int width) const {
    return arrangement(width).size.height();
}

QSize FlowLayout::sizeHint() const {
    // An open width puts every item in one row.
    return arrangement(std::numeric_limits<int>::max() / 4).size;
}

// The widest and the tallest minimum may come from different items; with no items the result is
// the invalid default size, -1 by -1.
QSize FlowLayout::minimumSize() const {
    QSize smallest;
    for (auto* item : items_)
        smallest = smallest.expandedTo(item->minimumSize());
    return smallest;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    auto placed = arrangement(rect.width());
    for (std::size_t index = 0; index < items_.size(); ++index)
        items_[index]->setGeometry(placed.frames[index].translated(rect.topLeft()));
}

} // namespace corvanta
