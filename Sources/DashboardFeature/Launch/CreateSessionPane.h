#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include "CorvantaDomain/Repositories/Worktree.h"
#include "DashboardFeature/Launch/AgentSessionForm.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

class BusyButton;
class DashboardModel;
class LaunchFailureView;
class ObservableDefaults;
class Spinner;

// The pane that starts an agent in an existing worktree with no agent running: a header naming the
// worktree with the caller's optional actions, the worktree's failed launch when there is one, and the
// shared form with the repository and worktree fixed. A pull-request pick checks out its own worktree.
class CreateSessionPane : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    using AsyncAction = std::function<QCoro::Task<>()>;

    static constexpr const char* editorHelp =
        "Edit this worktree's files in this pane without starting an agent";
    static constexpr const char* conversationsHelp = "Back to this worktree's past conversations";
    static constexpr const char* resumeHelp =
        "Continue this worktree's most recent conversation instead of starting fresh";
    static constexpr const char* submitTitle = "Start agent";
    static constexpr const char* submitHelp =
        "Launch the agent in this worktree (Ctrl+Return); a pull request pick checks out its own worktree";

    CreateSessionPane(Worktree worktree, DashboardModel& model, ObservableDefaults& defaults, bool canResume,
                      Action onShowConversations, Action onOpenEditor, AsyncAction onResume,
                      AsyncAction onStarted, QWidget* parent = nullptr);

    const Worktree& worktree() const { return worktree_; }
    // The same worktree read again: an agent may have checked out another branch since the form was built.
    void setWorktree(Worktree worktree);
    bool isResuming() const { return isResuming_; }

    QLabel* header() const { return header_; }
    QPushButton* editorButton() const { return editorButton_; }
    QPushButton* conversationsButton() const { return conversationsButton_; }
    BusyButton* resumeButton() const { return resumeButton_; }
    QWidget* resumingIndicator() const;
    // The failed launch of this worktree, while one is recorded.
    LaunchFailureView* failureView() const { return failureView_; }
    AgentSessionForm* form() const { return form_; }

    static QString headerText(const Worktree& worktree);

    // Launches a submission in the worktree, then runs `onStarted` unless a failure was recorded under
    // the worktree's path. Holds the model and the caller's action, never the pane.
    static QCoro::Task<> start(QPointer<DashboardModel> model, Worktree worktree, AsyncAction onStarted,
                               AgentSessionForm::Submission submission);

private:
    void showFailure();
    void setResuming(bool resuming);
    static QCoro::Task<> resume(QPointer<CreateSessionPane> pane, AsyncAction onResume);

    Worktree worktree_;
    QPointer<DashboardModel> model_;
    ObservableDefaults& defaults_;
    bool isResuming_ = false;

    QVBoxLayout* column_ = nullptr;
    QLabel* header_ = nullptr;
    Spinner* spinner_ = nullptr;
    QPushButton* editorButton_ = nullptr;
    QPushButton* conversationsButton_ = nullptr;
    BusyButton* resumeButton_ = nullptr;
    LaunchFailureView* failureView_ = nullptr;
    AgentSessionForm* form_ = nullptr;
};

} // namespace corvanta
