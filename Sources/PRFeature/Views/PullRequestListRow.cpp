/*
 * Shows one list entry as a clickable strip that starts out empty, with its final height, and gets
 * its header on the first realize() call. A click on the strip passes the stored summary to
 * onSelect, while the header receives callbacks already bound to that summary.
 */
#include "PRFeature/Views/PullRequestListRow.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "PRFeature/Views/PullRequestHeaderRow.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvanta {

PullRequestListRow::PullRequestListRow(PullRequestSummary summary, int stackDepth, Actions actions,
                                       PullRequestRowView::Environment environment, QWidget* parent)
    : QAbstractButton(parent), summary_(std::move(summary)), stackDepth_(stackDepth),
      actions_(std::move(actions)), environment_(environment) {
    // 46 for the header plus 1 for the divider makes 47 pixels, set before the header exists so
    // that realize() does not shift the rows below.
    setFixedHeight(PullRequestHeaderRow::rowHeight + dividerHeight);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("#%1 ").arg(summary_.number) + QString::fromStdString(summary_.title));
    hoverHelp(this, QStringLiteral("Open this pull request's conversation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, dividerHeight);
    layout->setSpacing(0);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (actions_.onSelect)
            actions_.onSelect(summary_);
    });
}

void PullRequestListRow::realize() {
    if (header_)
        return;
    PullRequestHeaderRow::Inputs inputs;
    inputs.summary = summary_;
    inputs.stackDepth = stackDepth_;
    // The menu's entries outlive a row rebuilt while the menu is open: each keeps what it needs.
    if (actions_.onCopyComments)
        inputs.onCopyComments = [copy = actions_.onCopyComments, summary = summary_] {
            return copy(summary);
        };
    // Wraps a plain callback as a task; it awaits nothing, so its captures are not needed after a
    // suspension.
    if (actions_.onOpenChecks)
        inputs.onOpenChecks = [open = actions_.onOpenChecks, summary = summary_]() -> QCoro::Task<> {
            open(summary);
            co_return;
        };
    inputs.requestableBots = std::set<ReviewBot>(allReviewBots.begin(), allReviewBots.end());
    header_ = new PullRequestHeaderRow(std::move(inputs), environment_, this);
    layout()->addWidget(header_);
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    header_->show();
}

// QAbstractButton leaves painting to its subclasses. Only the divider is drawn here, at y = 46 of
// 47, in the strip the layout's bottom margin keeps free.
void PullRequestListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12);
    painter.fillRect(QRect(0, height() - dividerHeight, width(), dividerHeight), line);
}

} // namespace corvanta
