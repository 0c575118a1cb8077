/*
 * Reconciles a keyed set of row widgets with a wanted list: a key that stays has its row updated
 * in place, a new key gets a row built, and rows left over are deleted before the layout is
 * refilled in the wanted order.
 */
#include "ReviewFeature/Diff/ConversationColumn.h"

#include <QVBoxLayout>

namespace corvanta {

ConversationColumn::ConversationColumn(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    setVisible(false);
}

void ConversationColumn::show(const std::vector<ConversationRowSpec>& specs) {
    std::map<std::string, QWidget*> kept;
    for (const auto& spec : specs) {
        // The first row placed under a key wins: keys a, b, a give two rows, a then b.
        if (kept.contains(spec.key))
            continue;
        QWidget* row = nullptr;
        if (auto found = rows_.find(spec.key); found != rows_.end()) {
            row = found->second;
            // Taking the row out means that whatever is still in rows_ after the loop is no longer
            // wanted.
            rows_.erase(found);
            if (spec.update)
                spec.update(row);
        } else if (spec.make) {
            row = spec.make();
        }
        if (row != nullptr)
            kept.emplace(spec.key, row);
    }
    for (auto& [key, row] : rows_)
        delete row;
    rows_ = std::move(kept);
    // Lay the rows out in the order asked for.
    while (layout_->count() > 0)
        delete layout_->takeAt(0);
    // Only the layout items were deleted above, not their widgets. The indexOf test stops a
    // repeated key from moving its row.
    for (const auto& spec : specs)
        if (auto found = rows_.find(spec.key); found != rows_.end() && layout_->indexOf(found->second) < 0)
            layout_->addWidget(found->second);
    setVisible(!rows_.empty());
}

std::vector<QWidget*> ConversationColumn::rows() const {
    std::vector<QWidget*> shown;
    for (int index = 0; index < layout_->count(); ++index)
        if (auto* widget = layout_->itemAt(index)->widget())
            shown.push_back(widget);
    return shown;
}

} // namespace corvanta
