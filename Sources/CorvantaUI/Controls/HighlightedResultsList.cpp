/*
 * Wraps each of the caller's row widgets in a frame that paints the highlight and reports clicks,
 * and stacks the frames in a column, inside a scroll area on request. setRows rebuilds the frames
 * and then runs setHighlighted, which updates them and, when the index changed, has a scrolling
 * list queue a scroll to the highlighted row. A click goes through pick to the callbacks.
 * HighlightNavigation works apart from the list: it turns Up and Down in a field into a new index
 * for the caller.
 */
#include "CorvantaUI/Controls/HighlightedResultsList.h"

#include "CorvantaUI/Controls/ViewHelpers.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// One row: the caller's view over the highlight, the whole area clickable.
class RowFrame : public QWidget {
public:
    RowFrame(QWidget* row, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), onClick_(std::move(onClick)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the frame the row's parent, so deleting the frame in setRows deletes
        // the row too.
        layout->addWidget(row);
        setAccessibleName(row->accessibleName());
        setProperty("accessibleRole", QStringLiteral("button"));
    }
    void setHighlighted(bool highlighted) {
        if (highlighted_ == highlighted)
            return;
        highlighted_ = highlighted;
        update();
    }
    bool highlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(highlighted_ ? 0.25 : 0);
        painter.fillRect(rect(), accent);
    }
    // Accepting the press brings the release here even when the pointer has left the row by then;
    // the position test below drops such a release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
            onClick_();
    }

private:
    std::function<void()> onClick_;
    bool highlighted_ = false;
};

} // namespace

HighlightedResultsList::HighlightedResultsList(bool scrolls, const QString& help,
                                               std::function<void(int)> onPick, QWidget* parent)
    : QWidget(parent), scrolls_(scrolls), onPick_(std::move(onPick)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget();
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The stretch takes the spare height, so a few rows stay at the top; setRows inserts its
    // frames before it.
    column_->addStretch(1);
    if (scrolls_) {
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidget(content_);
        outer->addWidget(scroll_);
    } else {
        content_->setParent(this);
        outer->addWidget(content_);
    }
    hoverHelp(this, help);
}

void HighlightedResultsList::setRows(std::vector<QWidget*> rows, int highlighted) {
    // A deleted frame also leaves the column, so only the stretch remains and the new rows can be
    // inserted from 0.
    for (auto* frame : frames_)
        delete frame;
    frames_.clear();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Each frame keeps the index it was built with, which holds because rows are only replaced
        // all together.
        int at = static_cast<int>(index);
        auto* frame = new RowFrame(
            rows[index], [this, at] { pick(at); }, content_);
        column_->insertWidget(at, frame);
        frames_.push_back(frame);
    }
    highlighted_ = -2; // differs from every index, so the highlight is drawn afresh
    setHighlighted(highlighted);
}

void HighlightedResultsList::setHighlighted(int highlighted) {
    bool changed = highlighted != highlighted_;
    highlighted_ = highlighted;
    for (std::size_t index = 0; index < frames_.size(); ++index)
        static_cast<RowFrame*>(frames_[index])->setHighlighted(static_cast<int>(index) == highlighted);
    // Handing in the same index again does not scroll, so a list the user has scrolled by hand
    // stays where it is.
    if (changed)
        scrollToHighlighted();
}

QWidget* HighlightedResultsList::rowFrame(int index) const {
    return index >= 0 && index < rowCount() ? frames_[static_cast<std::size_t>(index)] : nullptr;
}

bool HighlightedResultsList::isHighlighted(int index) const {
    auto* frame = rowFrame(index);
    return frame && static_cast<RowFrame*>(frame)->highlighted();
}

void HighlightedResultsList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scrollToHighlighted();
}

// When both callbacks are set, the one from show runs first and gets the item; the constructor's
// then gets the index.
void HighlightedResultsList::pick(int index) {
    if (pickItem_)
        pickItem_(index);
    if (onPick_)
        onPick_(index);
}

void HighlightedResultsList::scrollToHighlighted() {
    // One queued call serves all changes made before it runs, since it reads highlighted_ only
    // then: moving from 2 to 3 to 4 at once scrolls once, to row 4.
    if (!scroll_ || scrollPending_)
        return;
    // After the rows have been shown, which happens once control returns to the event loop.
    scrollPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared ahead of the early return; left set, it would block every later scroll.
            scrollPending_ = false;
            auto* frame = rowFrame(highlighted_);
            if (!frame)
                return;
            // Rows shown since the last layout leave the content sized for the rows before them until
            // the posted layout requests have run, and those can still wait behind this call: run them
            // now, so that the row's place is final.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            scroll_->ensureWidgetVisible(frame, 0, 0);
        },
        Qt::QueuedConnection);
}

HighlightNavigation::HighlightNavigation(QWidget* field, std::function<int()> count,
                                         std::function<int()> index, std::function<void(int)> setIndex)
    : QObject(field), count_(std::move(count)), index_(std::move(index)), setIndex_(std::move(setIndex)) {
    // The field is also this object's parent, so the filter lives as long as the field it watches.
    field->installEventFilter(this);
}

bool HighlightNavigation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    int step = key->key() == Qt::Key_Down ? 1 : key->key() == Qt::Key_Up ? -1 : 0;
    // Only these modifiers are tested, because macOS sets the keypad flag on plain arrow keys and
    // those must still move the highlight.
    if (step == 0 || key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return QObject::eventFilter(watched, event);
    int count = count_();
    if (count < 1)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claims the key before any shortcut does; the press itself moves the index.
        event->accept();
        return true;
    }
    // With 5 rows, Down at 4 gives 5, clamped to 4; from -1, no highlight, either key leads to row
    // 0.
    setIndex_(std::clamp(index_() + step, 0, count - 1));
    return true;
}

} // namespace corvanta
