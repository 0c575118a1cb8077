/*
 * Lays out one fixed-height strip, with a flat back button at the left and a PullRequestRowView
 * beside it. The constructor wires the button and hands the remaining inputs to the row. After
 * that, a palette change makes the strip set its back icon again.
 */
#include "PRFeature/Views/PullRequestHeaderRow.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace corvanta {

PullRequestHeaderRow::PullRequestHeaderRow(Inputs inputs, PullRequestRowView::Environment environment,
                                           QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);

    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("back"));
    back_->setAutoRaise(true);
    back_->setAccessibleName(QStringLiteral("Back to the list"));
    back_->setIconSize(QSize(14, 14));
    back_->setFocusPolicy(Qt::NoFocus);
    hoverHelp(back_, QStringLiteral("Back to the pull request list"));
    if (inputs.onBack) {
        // The handler keeps its own copy of the callback, because inputs ends with the constructor
        // while clicks come later.
        connect(back_, &QToolButton::clicked, this, [onBack = inputs.onBack] { onBack(); });
    } else {
        back_->setEnabled(false);
        setHiddenKeepingPlace(back_, true);
    }
    layout->addWidget(back_, 0, Qt::AlignVCenter);
    applyColours();

    // The moves below empty parts of inputs, so code that reads the summary or these callbacks
    // must stand above them.
    PullRequestRowView::Inputs row;
    row.summary = std::move(inputs.summary);
    row.stackDepth = inputs.stackDepth;
    row.showsActions = true;
    row.onCopyComments = std::move(inputs.onCopyComments);
    row.onOpenChecks = std::move(inputs.onOpenChecks);
    row.onEdit = std::move(inputs.onEdit);
    row.onAskBot = std::move(inputs.onAskBot);
    row.requestableBots = std::move(inputs.requestableBots);
    row.reviewBot = inputs.reviewBot;
    row.toolbarActions = inputs.toolbarActions;
    row_ = new PullRequestRowView(std::move(row), environment, this);
    // Stretch 1 against the button's 0 gives the row the width left over.
    layout->addWidget(row_, 1, Qt::AlignVCenter);
}

void PullRequestHeaderRow::applyColours() {
    back_->setIcon(SymbolIcons::icon("chevron.backward", palette().color(QPalette::ButtonText)));
}

void PullRequestHeaderRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is made with one given colour, so it must be made again to follow a new palette.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

} // namespace corvanta
