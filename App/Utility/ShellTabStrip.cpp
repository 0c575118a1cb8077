/*
 * Draws one tab per shell and reports clicks through two callbacks, without changing the list or
 * the selection itself. The owner passes both in through setShells, which rebuilds the tabs only
 * when the list differs, then marks the selected one and scrolls to it if either changed. Tab
 * views report the pointer to the strip, which keeps the hovered id that they read back when
 * painting. Widths are set by hand in layOut, which needs a view in tabs_ for each shell in
 * shells_.
 */
#include "Utility/ShellTabStrip.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "Utility/PlainButton.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace corvanta {

// One shell's tab: the title that selects it and the cross that ends it, on the tab's tint.
class ShellTabView : public QWidget {
public:
    ShellTabView(const ShellTabs::Shell& shell, ShellTabStrip& strip, QWidget* parent)
        : QWidget(parent), id_(shell.id), strip_(strip) {
        setObjectName(QStringLiteral("shellTab-%1").arg(shell.id));
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        const QString title = QString::fromStdString(shell.title());
        TabStyle style(strip.defaults_);
        titleButton = new PlainButton(this);
        titleButton->setObjectName(QStringLiteral("shellTitle"));
        titleButton->setTitle(title);
        titleButton->setAccessibleName(title);
        titleButton->setLabelFont(style.font());
        titleButton->setPadding(QMargins(8, 3, 4, 3));
        titleButton->setFillsWidth(true);
        // The selected trait: assistive tools read it from the title's checked state.
        titleButton->setCheckable(true);
        titleButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        hoverHelp(titleButton, QStringLiteral("Show this shell in the pane"));
        row->addWidget(titleButton, 1);
        closeButton = new PlainButton(this);
        closeButton->setObjectName(QStringLiteral("shellClose"));
        closeButton->setSymbol("xmark");
        closeButton->setLabelFont(style.badge());
        closeButton->setAccessibleName(QStringLiteral("Close ") + title);
        closeButton->setPadding(QMargins(4, 3, 8, 3));
        closeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        hoverHelp(closeButton, QStringLiteral("End this shell and its process immediately"));
        row->addWidget(closeButton);
        const auto id = id_;
        QObject::connect(titleButton, &QAbstractButton::clicked, this, [&strip, id] {
            if (strip.onSelect_)
                strip.onSelect_(id);
        });
        QObject::connect(closeButton, &QAbstractButton::clicked, this, [&strip, id] {
            if (auto close = strip.onClose_) // the strip may be rebuilt by the close
                close(id);
        });
    }

    // The row has no margins or spacing, so this sum is the width both buttons need; layOut takes
    // it as the tab's minimum.
    QSize sizeHint() const override {
        return {titleButton->sizeHint().width() + closeButton->sizeHint().width(), ShellTabStrip::barHeight};
    }

    PlainButton* titleButton;
    PlainButton* closeButton;
    bool isSelected = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), TabCapsule::fill(isSelected, strip_.hovered_ == id_, palette()));
        painter.fillRect(QRect(width() - 1, 0, 1, height()), palette().color(QPalette::Mid));
    }
    void enterEvent(QEnterEvent*) override { strip_.setHovered(id_, true); }
    void leaveEvent(QEvent*) override { strip_.setHovered(id_, false); }

private:
    std::int64_t id_;
    ShellTabStrip& strip_;
};

ShellTabStrip::ShellTabStrip(std::function<void(std::int64_t)> onSelect,
                             std::function<void(std::int64_t)> onClose, const UserDefaults& defaults,
                             QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)), onClose_(std::move(onClose)), defaults_(defaults) {
    setObjectName(QStringLiteral("shellTabStrip"));
    setFixedHeight(barHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("shellTabRow"));
    scroll_->setWidget(row_);
}

QWidget* ShellTabStrip::tab(std::int64_t id) const {
    auto found = tabs_.find(id);
    return found == tabs_.end() ? nullptr : found->second;
}

PlainButton* ShellTabStrip::titleButton(std::int64_t id) const {
    // The cast relies on rebuild putting only ShellTabView objects in tabs_; the null for an
    // unknown id stays null.
    auto* view = static_cast<ShellTabView*>(tab(id));
    return view ? view->titleButton : nullptr;
}

PlainButton* ShellTabStrip::closeButton(std::int64_t id) const {
    auto* view = static_cast<ShellTabView*>(tab(id));
    return view ? view->closeButton : nullptr;
}

void ShellTabStrip::setShells(std::vector<ShellTabs::Shell> shells, std::optional<std::int64_t> selected) {
    // Both comparisons must come before the members are overwritten. A call that changes neither
    // leaves the scroll position alone, so a row the user has scrolled does not jump back.
    const bool sameShells = shells == shells_;
    const bool newSelection = selected != selected_;
    shells_ = std::move(shells);
    selected_ = selected;
    if (!sameShells)
        rebuild();
    refreshSelection();
    if (newSelection || !sameShells)
        scrollToSelected();
}

// Moves the view of each remaining shell from tabs_ to kept, which leaves in tabs_ just the views
// whose shells are gone. With tabs 1, 2, 3 and shells 2, 3, 4, views 2 and 3 move, 4 is made and 1
// is deleted. Ids must be unique in the list.
void ShellTabStrip::rebuild() {
    std::map<std::int64_t, QWidget*> kept;
    for (const auto& shell : shells_) {
        auto found = tabs_.find(shell.id);
        if (found != tabs_.end()) {
            kept[shell.id] = found->second;
            tabs_.erase(found);
        } else {
            auto* view = new ShellTabView(shell, *this, row_);
            view->show();
            kept[shell.id] = view;
        }
    }
    // Deletion waits for the event loop, because a close click can lead here while that tab's own
    // button is still handling it.
    for (auto& [id, view] : tabs_)
        view->deleteLater();
    tabs_ = std::move(kept);
    layOut();
}

// Gives each tab an equal share of the width, or its size hint if that is larger. At width 400
// with three tabs hinting 90, 160 and 90, the share is 133, the widths are 133, 160 and 133, and
// the 426-pixel row scrolls. The count is at least 1 so that an empty list does not divide by
// zero.
void ShellTabStrip::layOut() {
    scroll_->setGeometry(0, 0, width(), barHeight - 1);
    const int count = std::max<int>(1, static_cast<int>(shells_.size()));
    const int share = width() / count;
    int x = 0;
    for (const auto& shell : shells_) {
        auto* view = tabs_.at(shell.id);
        const int tabWidth = std::max(share, view->sizeHint().width());
        view->setGeometry(x, 0, tabWidth, barHeight - 1);
        x += tabWidth;
    }
    row_->resize(std::max(x, width()), barHeight - 1);
}

void ShellTabStrip::refreshSelection() {
    for (auto& [id, view] : tabs_) {
        auto* tab = static_cast<ShellTabView*>(view);
        // An empty selected_ equals no id, so without a selection no tab is checked.
        tab->isSelected = selected_ == id;
        tab->titleButton->setChecked(tab->isSelected);
        tab->update();
    }
}

void ShellTabStrip::scrollToSelected() {
    if (!selected_)
        return;
    if (auto* view = tab(*selected_))
        scroll_->ensureWidgetVisible(view, 0, 0);
}

// A leave clears the hover only if it comes from the tab still recorded, so a late leave from tab
// 1 cannot undo the enter of tab 2. All tabs repaint because the one that lost the hover changes
// too.
void ShellTabStrip::setHovered(std::int64_t id, bool entered) {
    if (entered)
        hovered_ = id;
    else if (hovered_ == id)
        hovered_.reset();
    for (auto& [tabID, view] : tabs_)
        view->update();
}

void ShellTabStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
    scrollToSelected();
}

void ShellTabStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layOut();
    scrollToSelected();
}

void ShellTabStrip::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The scroll area is one pixel shorter than the strip, which leaves this bottom line
    // uncovered.
    painter.fillRect(QRect(0, barHeight - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace corvanta
