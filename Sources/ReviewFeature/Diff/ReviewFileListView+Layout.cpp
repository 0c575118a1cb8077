/*
 * Places the blocks of the file list by hand and creates file sections as the scroll position
 * nears them. layoutContent stacks the header, the slots and the closing block and records each
 * slot's top and height. ensureVisibleBuilt searches those numbers for slots to build, then
 * repeats while real heights replace estimates. Scrolling, resizing and layout requests lead to
 * that loop, and layingOut_ marks the scroll changes made by the loop itself so that they do not
 * start it again. Moving to a find match uses the same steps to centre its hunk.
 */
#include "ReviewFeature/Diff/DiffFileSection.h"
#include "ReviewFeature/Diff/ReviewFileListView.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace corvanta {

namespace {

// Rounds of building and laying out before the visible part settles; each round builds what the last
// one's heights brought into view.
constexpr int settleRounds = 8;

} // namespace

int ReviewFileListView::estimatedHeight(Slot& slot) const {
    // The estimate depends on the collapsed state, so it stays cached until applyCollapse puts it
    // back to -1.
    if (slot.estimate >= 0)
        return slot.estimate;
    // A section not built yet takes the height of its unwrapped lines.
    int height = headerEstimate_;
    // With estimates of 26 for the file header, 14 for a hunk header and 16 for a line, hunks of
    // 10 and 5 lines give 26 + 176 + 96 + 8 = 306; collapsed, the same file gives 27. The cap on
    // the line count keeps the cast to int in range.
    if (isCollapsed(slot.file.path)) {
        height += 1;
    } else {
        for (const auto& hunk : slot.file.hunks)
            height +=
                2 + hunkHeaderEstimate_ +
                static_cast<int>(std::min<std::size_t>(hunk.lines.size(), 1'000'000)) * codeLineEstimate_;
        height += spacing;
    }
    slot.estimate = height;
    return height;
}

int ReviewFileListView::measuredHeight(QWidget* widget, int width) const {
    // Activating the layout applies pending changes of the children first; otherwise the height
    // could come from their old sizes.
    if (auto* layout = widget->layout())
        layout->activate();
    if (widget->hasHeightForWidth()) {
        const int height = widget->heightForWidth(width);
        if (height >= 0)
            return height;
    }
    return widget->sizeHint().height();
}

void ReviewFileListView::layoutContent() {
    // The previous value is put back at the end rather than cleared, so a guard set by a caller
    // survives this call.
    const bool wasLayingOut = layingOut_;
    layingOut_ = true;
    const int width = viewport()->width();
    // A viewport 600 wide leaves 584 for the blocks; the floor of 40 keeps the width positive in a
    // very narrow window.
    const int inner = std::max(width - 2 * spacing, 40);
    int top = spacing;
    if (!header_->isHidden()) {
        const int height = header_->sizeHint().height();
        header_->setGeometry(spacing, top, inner, height);
        top += height + spacing;
    }
    for (auto& slot : slots_) {
        int height = 0;
        // A section built since the last layout still has measuredWidth -1 and falls into the last
        // branch, where its real height replaces the estimate and shifts the slots below it.
        if (!slot.section) {
            height = estimatedHeight(slot);
        } else if (slot.measuredWidth == inner) {
            height = slot.height; // unchanged since it was measured: no layout pass over its hunks
        } else {
            height = measuredHeight(slot.section, inner);
            slot.measuredWidth = inner;
        }
        slot.top = top;
        slot.height = height;
        if (slot.section) {
            const QRect place(spacing, top, inner, height);
            if (slot.section->geometry() != place)
                slot.section->setGeometry(place);
        }
        top += height + spacing;
    }
    if (!outside_->isHidden()) {
        const int height = measuredHeight(outside_, inner);
        outside_->setGeometry(spacing, top, inner, height);
        top += height + spacing;
    }
    // The last block has already added its gap to top. With nothing to show, top is still 8 and
    // the content becomes 16 high.
    content_->resize(width, std::max(top, 2 * spacing));
    layingOut_ = wasLayingOut;
}

void ReviewFileListView::ensureVisibleBuilt() {
    if (layingOut_ || !model_)
        return;
    auto* bar = verticalScrollBar();
    for (int round = 0; round < settleRounds; ++round) {
        // Keep the first visible file where it is while the heights above and inside it settle.
        const int scroll = bar->value();
        std::optional<std::size_t> anchor;
        int offset = 0;
        // Slots run from top to bottom, so a binary search finds the first one that ends below the
        // scroll position. With scroll 500 and that slot at 420, the offset is 80; if the layout
        // moves the slot to 470, the bar goes to 550 and the same spot stays at the edge. Slots
        // not laid out yet have top and height 0, so they give no anchor.
        auto first = std::partition_point(slots_.begin(), slots_.end(), [scroll](const Slot& slot) {
            return slot.top + slot.height <= scroll;
        });
        if (first != slots_.end() && scroll > 0) {
            anchor = static_cast<std::size_t>(first - slots_.begin());
            offset = scroll - first->top;
        }
        layoutContent();
        if (anchor) {
            layingOut_ = true;
            bar->setValue(slots_[*anchor].top + offset);
            layingOut_ = false;
        }

        // Building reaches half a viewport beyond both edges. At scroll 1000 with a viewport 600
        // high, slots touching 700 to 1900 are built.
        const int margin = std::max(viewport()->height() / 2, 100);
        const int from = bar->value() - margin;
        const int to = bar->value() + viewport()->height() + margin;
        bool built = false;
        auto slot = std::partition_point(slots_.begin(), slots_.end(),
                                         [from](const Slot& slot) { return slot.top + slot.height <= from; });
        for (; slot != slots_.end() && slot->top < to; ++slot) {
            if (!slot->section) {
                build(*slot);
                built = true;
            }
        }
        if (!built)
            break;
    }
}

void ReviewFileListView::settle() {
    ensureVisibleBuilt();
}

void ReviewFileListView::scheduleLayout() {
    if (layoutPending_)
        return;
    // Requests that arrive before the timer fires share one pass. Passing this as the context
    // drops the callback if the list is destroyed first.
    layoutPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a request raised during the layout can queue another pass.
        layoutPending_ = false;
        ensureVisibleBuilt();
    });
}

bool ReviewFileListView::eventFilter(QObject* watched, QEvent* event) {
    // The content has no layout of its own: a section or block whose size changed (a hunk redrawn, a
    // conversation unfolded) is laid out again with the rest.
    if (event->type() == QEvent::LayoutRequest) {
        if (auto* section = qobject_cast<DiffFileSection*>(watched)) {
            // The width has not changed, so without this reset layoutContent would reuse the old
            // height.
            if (auto found = slotIndex_.find(section->file().path); found != slotIndex_.end())
                slots_[found->second].measuredWidth = -1;
            scheduleLayout();
        } else if (watched == content_ || watched == header_ || watched == outside_) {
            scheduleLayout();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void ReviewFileListView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The base class goes first so that the viewport has its new size; a new inner width then
    // makes the built sections measure again.
    ensureVisibleBuilt();
}

void ReviewFileListView::followFindTarget() {
    if (!model_)
        return;
    auto target = model_->currentFindTarget();
    if (target == lastFindTarget_)
        return;
    // Remembered before the checks below, so a target that cannot be shown is not tried again on
    // each change. An unchanged target leaves the user's own scrolling alone, and a cleared one
    // lets the same match be followed again later.
    lastFindTarget_ = target;
    if (!target)
        return;
    const auto& targets = model_->findTargets();
    const auto index = model_->currentFind();
    if (index < 0 || static_cast<std::size_t>(index) >= targets.size())
        return;
    const auto& found = targets[static_cast<std::size_t>(index)];
    auto slotIndex = slotIndex_.find(found.file);
    // A hunk of a collapsed file is not on screen: the list stays where it is.
    if (slotIndex == slotIndex_.end() || isCollapsed(found.file) || found.hunk < 0)
        return;
    auto* bar = verticalScrollBar();
    // Building the sections around the target can move it: aim again until it stays.
    for (int round = 0; round < 3; ++round) {
        auto& slot = slots_[slotIndex->second];
        // The section must exist and have its place before hunkGeometry is read, since the
        // position below adds the slot's top to the hunk's place inside the section.
        build(slot);
        layoutContent();
        auto geometry = slot.section->hunkGeometry(static_cast<std::size_t>(found.hunk));
        if (!geometry)
            return;
        // A slot at 1200 with its hunk centred at 300 in a viewport 600 high gives 1200 + 300 -
        // 300 = 1200. Near either end of the list the clamp wins and the hunk sits off centre.
        const int centre = slot.top + geometry->center().y() - viewport()->height() / 2;
        const int wanted = std::clamp(centre, bar->minimum(), bar->maximum());
        // The first round goes on even when the bar is already right, because the sections around
        // the target may still need building.
        if (round > 0 && bar->value() == wanted)
            break;
        layingOut_ = true;
        bar->setValue(wanted);
        layingOut_ = false;
        ensureVisibleBuilt();
    }
}

} // namespace corvanta
