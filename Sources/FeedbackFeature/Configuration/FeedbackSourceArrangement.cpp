/*
 * Lays out its items in two columns or in one stack, depending on the width at hand. All placement
 * is worked out in frames(): heightForWidth() measures its result and setGeometry() applies it, so
 * the height promised for a width matches what is placed there. The layout owns the items it holds
 * until takeAt() hands them out.
 */
#include "FeedbackFeature/Configuration/FeedbackSourceArrangement.h"

#include <QWidget>
#include <algorithm>

namespace corvanta {

FeedbackSourceArrangement::FeedbackSourceArrangement(int minimumWidth, int spacing, QWidget* parent)
    : QLayout(parent), minimumWidth_(minimumWidth), spacing_(spacing) {
    // frames() and setGeometry() use the whole rectangle and read no margins, so none are set.
    setContentsMargins(0, 0, 0, 0);
}

// Deletes only the items still held; one removed through takeAt() belongs to its caller.
FeedbackSourceArrangement::~FeedbackSourceArrangement() {
    for (auto* item : items_)
        delete item;
}

bool FeedbackSourceArrangement::fitsSideBySide(int width, int minimumWidth, int spacing, int firstMinimum,
                                               int secondMinimum) {
    // An exact fit counts. With a minimum of 240, spacing 12 and item minimums of 200 and 260, the
    // width needed is 240 + 12 + 260 = 512.
    return width >= std::max(minimumWidth, firstMinimum) + spacing + std::max(minimumWidth, secondMinimum);
}

bool FeedbackSourceArrangement::isSideBySide(int width) const {
    // Also guards the two fixed indexes below.
    if (items_.size() < 2)
        return false;
    return fitsSideBySide(width, minimumWidth_, spacing_, items_[0]->minimumSize().width(),
                          items_[1]->minimumSize().width());
}

void FeedbackSourceArrangement::addItem(QLayoutItem* item) {
    items_.push_back(item);
}

int FeedbackSourceArrangement::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FeedbackSourceArrangement::itemAt(int index) const {
    // Qt walks a layout's items until it gets null, so an index out of range must answer null.
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FeedbackSourceArrangement::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    auto* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

Qt::Orientations FeedbackSourceArrangement::expandingDirections() const {
    return Qt::Horizontal;
}

// Prefers the height the item wants at this width, falls back to its size hint, and never goes
// below its minimum.
int FeedbackSourceArrangement::itemHeight(const QLayoutItem* item, int width) const {
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return std::max(height, item->minimumSize().height());
}

std::vector<QRect> FeedbackSourceArrangement::frames(int width) const {
    std::vector<QRect> result;
    if (isSideBySide(width)) {
        // An even share, moved only as far as either item's own minimum asks.
        const int firstLeast = std::max(minimumWidth_, items_[0]->minimumSize().width());
        const int secondLeast = std::max(minimumWidth_, items_[1]->minimumSize().width());
        // isSideBySide() has ensured that the lower bound is not above the upper one, as
        // std::clamp requires. At width 500, spacing 12 and least widths of 200 and 270, half is
        // 244 but the upper bound is 218, so the columns get 218 and 270.
        const int first = std::clamp((width - spacing_) / 2, firstLeast, width - spacing_ - secondLeast);
        const int second = width - spacing_ - first;
        result.emplace_back(0, 0, first, itemHeight(items_[0], first));
        result.emplace_back(first + spacing_, 0, second, itemHeight(items_[1], second));
        return result;
    }
    int y = 0;
    for (auto* item : items_) {
        const int height = itemHeight(item, width);
        result.emplace_back(0, y, width, height);
        y += height + spacing_;
    }
    return result;
}

// QRect::bottom() is the last row inside the rectangle, hence the added one. Without items the
// height is 0.
int FeedbackSourceArrangement::heightForWidth(int width) const {
    int bottom = 0;
    for (const auto& frame : frames(width))
        bottom = std::max(bottom, frame.bottom() + 1);
    return bottom;
}

QSize FeedbackSourceArrangement::sizeHint() const {
    // Side by side is the arrangement wanted when there is room for it.
    int width = 0;
    for (auto* item : items_)
        width += std::max(minimumWidth_, item->sizeHint().width());
    // The lower bound of zero keeps an empty layout from getting a negative width.
    width += spacing_ * std::max(0, count() - 1);
    return QSize(width, heightForWidth(width));
}

QSize FeedbackSourceArrangement::minimumSize() const {
    // The stacked arrangement needs no more than its widest item's own minimum.
    int width = 0;
    for (auto* item : items_)
        width = std::max(width, item->minimumSize().width());
    // The height depends on the width, so it is left to heightForWidth().
    return QSize(width, 0);
}

void FeedbackSourceArrangement::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto placed = frames(rect.width());
    // The frames start at the origin and come in item order, so each is moved to the rectangle's
    // corner.
    for (std::size_t index = 0; index < items_.size(); ++index)
        items_[index]->setGeometry(placed[index].translated(rect.topLeft()));
}

} // namespace corvanta
