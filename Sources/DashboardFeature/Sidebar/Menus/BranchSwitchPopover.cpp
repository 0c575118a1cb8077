/*
 * Lets the user pick another local branch for one worktree. The constructor shows a spinner line
 * and starts a task that asks the model for the branches; its answer goes to showBranches, which
 * puts either a list of clickable rows or an empty message in place of the wait. A click leads to
 * switchTo, which locks the list and starts a second task for the switch itself. The two tasks
 * differ in lifetime: the listing matters only while the popover exists, the switch is carried
 * through regardless.
 */
#include "DashboardFeature/Sidebar/Menus/BranchSwitchPopover.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Status/Spinner.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QLabel* heading(const QString& text, const UserDefaults& defaults, QWidget* parent) {
    // Plain text keeps Qt from reading markup into the label.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(InterfaceStyle(defaults).font(TextStyle::subheadline, QFont::DemiBold));
    return label;
}

} // namespace

// The new widget goes to the base as the scrolled content, and scrollArea()->widget() hands it
// back for the column to be built in.
BranchSwitchPopover::BranchSwitchPopover(WorktreeItem item, DashboardModel& model,
                                         std::function<void()> onDone, const UserDefaults& defaults,
                                         QWidget* parent)
    : PopoverContent(width, new QWidget, parent), item_(std::move(item)), model_(model),
      onDone_(std::move(onDone)), defaults_(defaults) {
    setObjectName(QStringLiteral("branchSwitchPopover"));
    auto* body = scrollArea()->widget();
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(10, 10, 10, 10);
    column_->setSpacing(6);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(heading(QStringLiteral("Switch"), defaults_, body));
    auto* current = OutsideText::label(QString::fromStdString(item_.worktree.branch), body);
    current->setObjectName(QStringLiteral("currentBranch"));
    current->setFont(NameStyle(defaults_).font());
    title->addWidget(current);
    title->addWidget(heading(QStringLiteral("to"), defaults_, body));
    title->addStretch(1);
    column_->addLayout(title);

    // Spinner and text share one widget, so a filled list can hide both at once, while an empty
    // one hides only the spinner.
    waiting_ = new QWidget(body);
    auto* line = new QHBoxLayout(waiting_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(new Spinner(12, waiting_));
    status_ = new QLabel(QStringLiteral("Listing branches\u2026"), waiting_);
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(InterfaceStyle(defaults_).font(TextStyle::callout));
    line->addWidget(status_);
    line->addStretch(1);
    column_->addWidget(waiting_);

    // Tied to the popover: an answer that arrives after it went is dropped.
    QPointer<BranchSwitchPopover> self(this);
    // The row is copied into the task, so nothing is read from the popover across the wait; self
    // is tested after it, since the popover may be deleted in between.
    startMainThreadTask([self, dashboard = &model_, row = item_]() -> QCoro::Task<> {
        auto listing = dashboard->availableBranches(row);
        auto branches = co_await listing;
        if (self)
            self->showBranches(std::move(branches));
    });
}

void BranchSwitchPopover::showBranches(std::vector<std::string> branches) {
    branches_ = branches;
    auto* body = scrollArea()->widget();
    if (branches.empty()) {
        // The spinner goes; the line stays as the empty message.
        waiting_->findChild<Spinner*>()->hide();
        status_->setText(QStringLiteral("Every other local branch is checked out elsewhere."));
        // Starts from the label's own palette so that only the text colour changes.
        auto colours = status_->palette();
        colours.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
        status_->setPalette(colours);
        // Sent on this path too, so a listener learns that the listing ended even with no
        // branches; list_ stays unset then.
        emit listed();
        return;
    }
    waiting_->hide();
    list_ = new QWidget(body);
    list_->setObjectName(QStringLiteral("branchList"));
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const auto font = NameStyle(defaults_).font();
    for (const auto& branch : branches) {
        auto* row = new ChromelessButton(list_);
        // The branch name doubles as the object name, which is the key branchRow searches by.
        row->setObjectName(QString::fromStdString(branch));
        row->setFixedHeight(24);
        row->setCursor(Qt::PointingHandCursor);
        row->contentLayout()->addWidget(new Octicon("octicon-git-branch", std::nullopt, row));
        auto* name = OutsideText::label(QString::fromStdString(branch), row);
        name->setFont(font);
        row->contentLayout()->addWidget(name);
        row->contentLayout()->addStretch(1);
        OutsideText::setToolTip(row, QStringLiteral("git checkout ") + QString::fromStdString(branch) +
                                         QStringLiteral(" in this worktree"));
        // The lambda holds its own copy of the name, because the vector looped over is gone by the
        // time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, branch] { switchTo(branch); });
        rows->addWidget(row);
    }
    column_->addWidget(list_);
    emit listed();
}

ChromelessButton* BranchSwitchPopover::branchRow(const std::string& branch) const {
    if (!list_)
        return nullptr;
    // An empty name filter takes in every button directly under the list; the names are then
    // compared in full, so "fix" does not find "fix-2".
    for (auto* row : list_->findChildren<ChromelessButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (row->objectName() == QString::fromStdString(branch))
            return row;
    return nullptr;
}

void BranchSwitchPopover::switchTo(const std::string& branch) {
    if (isSwitching_)
        return;
    // The only guard against a second switch: after the first click no row takes clicks.
    isSwitching_ = true;
    list_->setEnabled(false);
    // Not tied to the popover: the switch runs to its end and reports back even after it closed.
    startMainThreadTask([dashboard = &model_, row = item_, branch, done = onDone_]() -> QCoro::Task<> {
        auto switching = dashboard->switchBranch(branch, row);
        co_await switching;
        // Called only after the switch has been awaited; an empty callback is skipped, as calling
        // it would throw.
        if (done)
            done();
    });
}

} // namespace corvanta
