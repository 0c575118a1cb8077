/*
 * Places a list of layout items in rows for a given width and answers Qt's size questions from the
 * same placement. arrangement is pure: it computes frames relative to the origin and moves
 * nothing, so heightForWidth and setGeometry can share it and the height promised for a width
 * matches what is then laid out. Item order decides both the reading order and which group fills.
 * Adding or taking an item calls invalidate, so that Qt asks for the sizes again.
 */
#include "PRFeature/Views/PullRequestFooterLayout.h"

#include <QWidget>
#include <algorithm>
#include <limits>

namespace corvanta {

PullRequestFooterLayout::PullRequestFooterLayout(int spacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing) {}

// The layout owns the items handed to addItem, but not the widgets they wrap, which belong to
// their parent widget.
PullRequestFooterLayout::~PullRequestFooterLayout() {
    for (auto* item : items_)
        delete item;
}

void PullRequestFooterLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

int PullRequestFooterLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* PullRequestFooterLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership passes to the caller with the returned item; an index out of range gives null, which
// is how Qt's callers notice the end.
QLayoutItem* PullRequestFooterLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    auto* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations PullRequestFooterLayout::expandingDirections() const {
    return Qt::Horizontal;
}

bool PullRequestFooterLayout::hasHeightForWidth() const {
    return true;
}

QMargins PullRequestFooterLayout::margins() const {
    return contentsMargins();
}

// With spacing 6 and width 200, groups of natural width 120 and 60 land at x 0 and 126. A last
// group with a minimum of 40 would need 192 + 40 = 232, so it opens a second row and takes all
// 200.
PullRequestFooterLayout::Arrangement PullRequestFooterLayout::arrangement(int width) const {
    Arrangement result;
    result.frames.resize(items_.size());
    // Only the last group fills; while it is hidden, the others keep their natural widths.
    const int last = count() - 1;

    struct Row {
        std::vector<std::size_t> members;
        int height = 0;
    };
    std::vector<Row> rows(1);
    int x = 0;
    int right = 0;
    for (std::size_t index = 0; index < items_.size(); ++index) {
        auto* item = items_[index];
        if (item->isEmpty())
            continue;
        const QSize natural = item->sizeHint();
        const bool filling = static_cast<int>(index) == last;
        // The filling group needs only its minimum beside the others; the rest of the row is its own.
        const int needed = filling ? item->minimumSize().width() : natural.width();
        if (x > 0 && x + needed > width) {
            rows.emplace_back();
            x = 0;
        }
        // A group wider than the pane is cut to it: natural 300 in a width of 200 gets 200. The
        // inner max keeps a negative width, left when margins exceed the pane, from reaching the
        // frame.
        const int w = filling ? std::max(needed, width - x) : std::min(natural.width(), std::max(width, 0));
        result.frames[index] = QRect(x, 0, w, natural.height());
        rows.back().members.push_back(index);
        rows.back().height = std::max(rows.back().height, natural.height());
        right = std::max(right, x + w);
        x += w + spacing_;
    }

    int y = 0;
    for (const auto& row : rows) {
        if (row.members.empty())
            continue;
        for (auto index : row.members) {
            auto& frame = result.frames[index];
            frame.moveTop(y + (row.height - frame.height()) / 2);
        }
        y += row.height + spacing_;
    }
    // y ends one spacing past the last row: rows of 30 and 24 with spacing 6 leave 66, so the
    // height is 60. With nothing shown y is 0, and max stops the result going negative.
    result.size = QSize(right, std::max(0, y - spacing_));
    return result;
}

int PullRequestFooterLayout::heightForWidth(int width) const {
    const auto m = margins();
    return arrangement(width - m.left() - m.right()).size.height() + m.top() + m.bottom();
}

QSize PullRequestFooterLayout::sizeHint() const {
    const auto m = margins();
    // An open width puts every group in one row.
    QSize size = arrangement(std::numeric_limits<int>::max() / 4).size;
    // The width is summed apart because the filling group's frame would stretch across the whole
    // open width.
    int natural = 0;
    for (auto* item : items_)
        if (!item->isEmpty())
            natural += (natural > 0 ? spacing_ : 0) + item->sizeHint().width();
    return QSize(natural, size.height()) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize PullRequestFooterLayout::minimumSize() const {
    const auto m = margins();
    // As narrow as the widest group, each on a row of its own; the height is one row's, since the
    // height for a width is asked of this layout where it matters.
    int widest = 0;
    int tallest = 0;
    for (auto* item : items_) {
        if (item->isEmpty())
            continue;
        widest = std::max(widest, item->minimumSize().width());
        tallest = std::max(tallest, item->sizeHint().height());
    }
    return QSize(widest + m.left() + m.right(), tallest + m.top() + m.bottom());
}

void PullRequestFooterLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(margins());
    auto placed = arrangement(inner.width());
    for (std::size_t index = 0; index < items_.size(); ++index)
        if (!items_[index]->isEmpty())
            items_[index]->setGeometry(placed.frames[index].translated(inner.topLeft()));
}

} // namespace corvanta
