/*
 * Stacks header, status line, chips, divider and conversation in one column and keeps that order
 * while parts are swapped. The constructor and setInputs run the same build steps: each makes a
 * new widget from the inputs and puts it where the old one was. The order of the steps matters,
 * since the header takes the tool buttons along, and the status line and chips find their place
 * from the widget above them. The feedback control and the conversation are made once and
 * afterwards only handed new inputs. The inputs are not stored; what a widget needs is copied out
 * of them.
 */
#include "PRFeature/Views/PullRequestConversationPane.h"

#include "CorvantaUI/Foundation/LinkOpener.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Control/FeedbackPopover.h"
#include "FeedbackFeature/Status/FeedbackStatusView.h"
#include "PRFeature/Model/DetachedTask.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Taken out at once and deleted later: its own click may be what is being handled.
void dropLater(QWidget* widget) {
    if (!widget)
        return;
    // A widget waiting for deleteLater would still be drawn until the event loop comes round, so
    // it is hidden first.
    widget->hide();
    widget->deleteLater();
}

} // namespace

PullRequestConversationPane::LabelsMenu PullRequestConversationPane::labelsMenu(const Inputs& inputs) {
    LabelsMenu menu;
    menu.picked = inputs.labels;
    menu.available = inputs.availableLabels;
    // With no labels to choose from the menu is disabled, even when some are already picked.
    menu.isEnabled = !inputs.availableLabels.empty();
    menu.help = labelsHelp;
    menu.onToggle = [toggle = inputs.onToggleLabel](const std::string& label) {
        if (!toggle)
            return;
        // The operation and the label are copied into the task: the reference passed in need not
        // last until the task ends.
        startDetached([toggle, label]() -> QCoro::Task<> {
            auto toggling = toggle(label);
            co_await toggling;
        });
    };
    return menu;
}

PullRequestConversationPane::PullRequestConversationPane(Inputs inputs, Environment environment,
                                                         QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    actions_ = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    actionRow->setAlignment(Qt::AlignVCenter);
    // The tool buttons are filled before buildHeader, which hands `actions_` to the header row.
    buildLabelsMenu(inputs);
    // Without settings there is neither a feedback control nor a status line, and both pointers
    // stay null.
    if (environment_.defaults) {
        feedback_ =
            new FeedbackControl(inputs.feedback, feedbackInputs(inputs), *environment_.defaults, actions_);
        FeedbackPopover::attach(
            *feedback_, *environment_.defaults,
            FeedbackPopover::standardSections(*feedback_, *environment_.defaults, environment_.openSettings));
        actionRow->addWidget(feedback_);
    }

    // On the first drawing these three run top down: with settings they land at 0, 1 and 2,
    // without them any chips come at 1.
    buildHeader(inputs);
    buildStatus(inputs);
    buildChips(inputs);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column_->addWidget(divider);

    conversation_ =
        new PullRequestConversationView(conversationInputs(inputs), environment_.conversation, this);
    column_->addWidget(conversation_, 1);
}

void PullRequestConversationPane::setInputs(Inputs inputs) {
    buildLabelsMenu(inputs);
    if (feedback_)
        feedback_->setInputs(feedbackInputs(inputs));
    buildHeader(inputs);
    buildStatus(inputs);
    buildChips(inputs);
    conversation_->setInputs(conversationInputs(inputs));
}

void PullRequestConversationPane::replaceInColumn(QWidget* old, QWidget* made, int index) {
    if (old) {
        // The index is read before removal, after which indexOf would give -1 and insertWidget
        // would append the new widget below the conversation.
        index = column_->indexOf(old);
        column_->removeWidget(old);
        dropLater(old);
    }
    if (made)
        column_->insertWidget(index, made);
}

void PullRequestConversationPane::buildLabelsMenu(const Inputs& inputs) {
    auto* row = static_cast<QHBoxLayout*>(actions_->layout());
    if (labelsMenu_) {
        row->removeWidget(labelsMenu_);
        dropLater(labelsMenu_);
        // Cleared here because the factory may be absent or return null, and the old pointer would
        // then outlive its widget.
        labelsMenu_ = nullptr;
    }
    if (environment_.makeLabelsMenu)
        labelsMenu_ = environment_.makeLabelsMenu(labelsMenu(inputs), actions_);
    if (labelsMenu_)
        row->insertWidget(0, labelsMenu_);
}

void PullRequestConversationPane::buildHeader(const Inputs& inputs) {
    PullRequestHeaderRow::Inputs headerInputs;
    headerInputs.summary = inputs.summary;
    headerInputs.stackDepth = inputs.stackDepth;
    headerInputs.onBack = inputs.onBack;
    headerInputs.onCopyComments = inputs.onCopyComments;
    headerInputs.onOpenChecks = inputs.onOpenChecks;
    headerInputs.onEdit = inputs.onEdit;
    headerInputs.onAskBot = inputs.onAskBot;
    headerInputs.requestableBots = inputs.requestableBots;
    headerInputs.reviewBot = inputs.reviewBot;
    headerInputs.toolbarActions = actions_;
    // The tool buttons move to the new header before the old one goes, which would take them along.
    actions_->setParent(this);
    auto* made = new PullRequestHeaderRow(headerInputs, environment_.row, this);
    replaceInColumn(header_, made, 0);
    header_ = made;
}

void PullRequestConversationPane::buildStatus(const Inputs& inputs) {
    if (!environment_.defaults)
        return;
    auto* made = new FeedbackStatusView(inputs.service, inputs.repositoryPath, inputs.worktreePath,
                                        inputs.summary, *environment_.defaults, this);
    replaceInColumn(status_, made, column_->indexOf(header_) + 1);
    status_ = made;
}

void PullRequestConversationPane::buildChips(const Inputs& inputs) {
    QWidget* made = nullptr;
    if (!inputs.labels.empty() && environment_.makeLabelChips) {
        made = new QWidget(this);
        auto* chipsRow = new QHBoxLayout(made);
        chipsRow->setContentsMargins(8, 0, 8, 8);
        if (auto* chips = environment_.makeLabelChips(inputs.labels, made))
            chipsRow->addWidget(chips, 1, Qt::AlignLeft);
    }
    // Chips come and go with the labels, so their place is found from the widget above: a status
    // line at 1 puts them at 2 and pushes the divider to 3.
    QWidget* above = status_ ? static_cast<QWidget*>(status_) : header_;
    replaceInColumn(chips_, made, column_->indexOf(above) + 1);
    chips_ = made;
}

// The link handler captures the opener rather than the pane, so it does not depend on the pane
// still being there.
FeedbackControlInputs PullRequestConversationPane::feedbackInputs(const Inputs& inputs) const {
    return FeedbackControlInputs{.repositoryPath = inputs.repositoryPath,
                                 .worktreePath = inputs.worktreePath,
                                 .summary = inputs.summary,
                                 .loopUnavailableReason = std::nullopt,
                                 .onReview = {},
                                 .openLink = [links = environment_.conversation.links](const QUrl& url) {
                                     if (links)
                                         links->open(url.toString().toStdString());
                                 }};
}

// A changed number or reload token in these inputs makes the conversation load again; changed
// paths or findings only redraw it.
PullRequestConversationView::Inputs PullRequestConversationPane::conversationInputs(const Inputs& inputs) {
    return {.github = inputs.github,
            .repositoryPath = inputs.repositoryPath,
            .worktreePath = inputs.worktreePath,
            .number = inputs.summary.number,
            .seededBody = inputs.summary.body,
            .store = inputs.store,
            .localReview = inputs.localReview,
            .localWorktreePath = inputs.localWorktreePath,
            .onToggleLocalResolved = inputs.onToggleLocalResolved,
            .reloadToken = inputs.reloadToken,
            .onResolvedChanged = inputs.onResolvedChanged,
            .onThreadsChanged = inputs.onThreadsChanged,
            .onReviewEventsChanged = inputs.onReviewEventsChanged};
}

} // namespace corvanta
