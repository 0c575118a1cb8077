#pragma once

// What the pull-request tab shows while one pull request is selected: the header row with the labels
// menu and the feedback-loop control, the feedback loop's status line, the labels as chips and the
// conversation. The pane keeps no state of its own; its owner builds it for each pull request and
// hands it that pull request's later drawings, which it takes in place so that the conversation keeps
// its place and an open feedback popover stays open. Every change it asks for goes through one of the
// owner's operations.

#include "PRFeature/Views/PullRequestConversationView.h"
#include "PRFeature/Views/PullRequestHeaderRow.h"

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaData/Sessions/SessionService.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Control/FeedbackControlOperations.h"
#endif

#include <QWidget>
#include <functional>

class QVBoxLayout;
#include <string>
#include <vector>

namespace corvanta {

class FeedbackControl;
class FeedbackStatusView;

class PullRequestConversationPane : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* labelsHelp = "Add or remove pull request labels";

    // What the labels menu of the header is given.
    struct LabelsMenu {
        std::vector<std::string> picked;
        std::vector<std::string> available;
        bool isEnabled = false;
        std::string help;
        std::function<void(const std::string&)> onToggle;
    };

    struct Inputs {
        PullRequestSummary summary{};
        int stackDepth = 1;
        SessionService service;
        // The session service's feedback operations the loop control drives.
        FeedbackControlOperations feedback{};
        std::optional<std::string> worktreePath{};
        GitHubClient github;
        std::string repositoryPath;
        MetadataStore store;
        std::optional<LocalReview> localReview{};
        std::optional<std::string> localWorktreePath{};
        std::function<void(const std::string&)> onToggleLocalResolved{};
        std::int64_t reloadToken = 0;
        std::function<void()> onBack{};
        ButtonAction onCopyComments{};
        ButtonAction onOpenChecks{};
        ButtonAction onResolvedChanged{};
        std::function<void(int)> onThreadsChanged{};
        std::function<void()> onReviewEventsChanged{};
        std::function<void()> onEdit{};
        PullRequestRowView::AskBot onAskBot{};
        std::set<ReviewBot> requestableBots{};
        std::optional<ReviewBot> reviewBot{};
        std::function<QCoro::Task<>(std::string)> onToggleLabel{};
        std::vector<std::string> labels{};
        std::vector<std::string> availableLabels{};
    };

    struct Environment {
        PullRequestRowView::Environment row{};
        PullRequestConversationView::Environment conversation{};
        ObservableDefaults* defaults = nullptr;
        // Opens the feedback settings from the loop control's popover.
        std::function<void()> openSettings{};
        // The labels views of the tab: the header's menu and the chips row. Without them the pane
        // leaves their places empty.
        std::function<QWidget*(LabelsMenu, QWidget* parent)> makeLabelsMenu{};
        std::function<QWidget*(std::vector<std::string>, QWidget* parent)> makeLabelChips{};
    };

    PullRequestConversationPane(Inputs inputs, Environment environment, QWidget* parent = nullptr);

    // A later drawing of the same pull request: the header, labels and status line are drawn anew, the
    // feedback control and the conversation take the new inputs in place.
    void setInputs(Inputs inputs);

    // What the header's labels menu is given for these inputs; choosing a label starts `onToggleLabel`
    // without waiting for it.
    static LabelsMenu labelsMenu(const Inputs& inputs);

    PullRequestHeaderRow* headerRow() const { return header_; }
    FeedbackControl* feedbackControl() const { return feedback_; }
    FeedbackStatusView* statusView() const { return status_; }
    QWidget* labelChips() const { return chips_; }
    PullRequestConversationView* conversationView() const { return conversation_; }

private:
    void buildHeader(const Inputs& inputs);
    void buildLabelsMenu(const Inputs& inputs);
    void buildStatus(const Inputs& inputs);
    void buildChips(const Inputs& inputs);
    // Puts `made` where `old` was in the pane's column, or at `index` when there was none.
    void replaceInColumn(QWidget* old, QWidget* made, int index);
    FeedbackControlInputs feedbackInputs(const Inputs& inputs) const;
    static PullRequestConversationView::Inputs conversationInputs(const Inputs& inputs);

    Environment environment_;
    QVBoxLayout* column_ = nullptr;
    // The header's tool buttons: the labels menu and the feedback control, kept across drawings.
    QWidget* actions_ = nullptr;
    QWidget* labelsMenu_ = nullptr;
    PullRequestHeaderRow* header_ = nullptr;
    FeedbackControl* feedback_ = nullptr;
    FeedbackStatusView* status_ = nullptr;
    QWidget* chips_ = nullptr;
    PullRequestConversationView* conversation_ = nullptr;
};

} // namespace corvanta
