/*
 * Lays out one checkable button for each entry of `scopes`, using the entry's index as the
 * button's group id, and keeps the checked one in step with a scope held elsewhere. A click writes
 * through the binding's `set` and then reads back through `get`, so the buttons show what the
 * owner kept.
 */
#include "PRFeature/Views/PullRequestScopePicker.h"

#include "CorvantaUI/Controls/ViewHelpers.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace corvanta {

PullRequestScopePicker::PullRequestScopePicker(Binding scope, QString worktreeTitle, QWidget* parent)
    : QWidget(parent), scope_(std::move(scope)), worktreeTitle_(std::move(worktreeTitle)) {
    // The picker's label is not drawn; assistive technologies still read it.
    setAccessibleName(QStringLiteral("Scope"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    auto font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.9); // a small control
    for (std::size_t index = 0; index < scopes.size(); ++index) {
        auto* segment = new QToolButton(this);
        segment->setObjectName(QString::fromLatin1(caseName(scopes[index]).data()));
        segment->setText(title(scopes[index]));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setFont(font);
        segment->setMinimumWidth(64);
        group_->addButton(segment, static_cast<int>(index));
        row->addWidget(segment);
    }
    hoverHelp(this, QString::fromLatin1(help));
    // `idClicked` is emitted for clicks but not for `setChecked`, so `refresh` can check a button
    // without writing the scope again.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (scope_.set)
            scope_.set(scopes[static_cast<std::size_t>(id)]);
        // If the owner kept another scope than the one clicked, its button is checked again here.
        refresh();
    });
    refresh();
}

// Without a getter, the checks stay as the clicks left them.
void PullRequestScopePicker::refresh() {
    if (!scope_.get)
        return;
    if (auto* button = segment(scope_.get()); button && !button->isChecked())
        button->setChecked(true);
}

QString PullRequestScopePicker::title(PullRequestScope scope) const {
    switch (scope) {
    case PullRequestScope::worktree:
        return worktreeTitle_;
    case PullRequestScope::mine:
        return QStringLiteral("Mine");
    case PullRequestScope::open:
        return QStringLiteral("Open");
    }
    return {};
}

// Null for a scope that is not in `scopes`. The cast holds because the constructor puts only tool
// buttons in the group.
QToolButton* PullRequestScopePicker::segment(PullRequestScope scope) const {
    for (std::size_t index = 0; index < scopes.size(); ++index)
        if (scopes[index] == scope)
            return static_cast<QToolButton*>(group_->button(static_cast<int>(index)));
    return nullptr;
}

} // namespace corvanta
