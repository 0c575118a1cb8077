#include "PRFeature/Views/PullRequestConversationPane.h"

#include "PRFeature/Model/DetachedTask.h"
#include "TerminalUI/Feedback/FeedbackControl.h"
#include "TerminalUI/Feedback/FeedbackPopover.h"
#include "TerminalUI/Feedback/FeedbackStatusView.h"
#include "TerminalUI/Foundation/LinkOpener.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvanta {

PullRequestConversationPane::LabelsMenu PullRequestConversationPane::labelsMenu(const Inputs& inputs) {
    LabelsMenu menu;
    menu.picked = inputs.labels;
    menu.available = inputs.availableLabels;
    menu.isEnabled = !inputs.availableLabels.empty();
    menu.help = labelsHelp;
    menu.onToggle = [toggle = inputs.onToggleLabel](const std::string& label) {
        if (!toggle)
            return;
        startDetached([toggle, label]() -> QCoro::Task<> {
            auto toggling = toggle(label);
            co_await toggling;
        });
    };
    return menu;
}

PullRequestConversationPane::PullRequestConversationPane(Inputs inputs, Environment environment,
                                                         QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    actionRow->setAlignment(Qt::AlignVCenter);
    if (environment.makeLabelsMenu) {
        if (auto* menu = environment.makeLabelsMenu(labelsMenu(inputs), actions))
            actionRow->addWidget(menu);
    }
    if (environment.defaults) {
        FeedbackControlInputs feedbackInputs{
            .repositoryPath = inputs.repositoryPath,
            .worktreePath = inputs.worktreePath,
            .summary = inputs.summary,
            .loopUnavailableReason = std::nullopt,
            .onReview = {},
            .openLink = [links = environment.conversation.links](const QUrl& url) {
                if (links)
                    links->open(url.toString().toStdString());
            }};
        feedback_ = new FeedbackControl(inputs.feedback, feedbackInputs, *environment.defaults, actions);
        FeedbackPopover::attach(
            *feedback_, *environment.defaults,
            FeedbackPopover::standardSections(*feedback_, *environment.defaults, environment.openSettings));
        actionRow->addWidget(feedback_);
    }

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
    headerInputs.toolbarActions = actions;
    header_ = new PullRequestHeaderRow(headerInputs, environment.row, this);
    column->addWidget(header_);

    if (environment.defaults) {
        status_ = new FeedbackStatusView(inputs.service, inputs.repositoryPath, inputs.worktreePath,
                                         inputs.summary, *environment.defaults, this);
        column->addWidget(status_);
    }

    if (!inputs.labels.empty() && environment.makeLabelChips) {
        chips_ = new QWidget(this);
        auto* chipsRow = new QHBoxLayout(chips_);
        chipsRow->setContentsMargins(8, 0, 8, 8);
        if (auto* chips = environment.makeLabelChips(inputs.labels, chips_))
            chipsRow->addWidget(chips, 1, Qt::AlignLeft);
        column->addWidget(chips_);
    }

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    PullRequestConversationView::Inputs conversation{.github = inputs.github,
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
    conversation_ = new PullRequestConversationView(std::move(conversation), environment.conversation, this);
    column->addWidget(conversation_, 1);
}

} // namespace corvanta
