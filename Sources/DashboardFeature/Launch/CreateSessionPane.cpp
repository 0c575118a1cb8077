/*
 * Lays out a header, an optional failure view and the launch form in one column, and connects them
 * to the model. A submitted form goes to a static coroutine that picks the matching model call,
 * waits for it and then runs the caller's follow-up if no failure is recorded for the worktree.
 * The failure view follows the model's failure map, looked up by the worktree's path. Work that
 * suspends holds guarded pointers or copies, since the pane may be closed before it ends.
 */
#include "DashboardFeature/Launch/CreateSessionPane.h"

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/Spinner.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Launch/LaunchFailureView.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QPushButton* smallButton(const QString& title, const char* help, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    auto font = button->font();
    // Relative to the button's own font: 10 points become 9.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    hoverHelp(button, QString::fromLatin1(help));
    return button;
}

} // namespace

CreateSessionPane::CreateSessionPane(Worktree worktree, DashboardModel& model, ObservableDefaults& defaults,
                                     bool canResume, Action onShowConversations, Action onOpenEditor,
                                     AsyncAction onResume, AsyncAction onStarted, QWidget* parent)
    : QWidget(parent), worktree_(std::move(worktree)), model_(&model), defaults_(defaults) {
    column_ = new QVBoxLayout(this);
    column_->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Repository and branch names come from folders and git: plain text.
    header_ = new QLabel(headerText(worktree_), this);
    header_->setTextFormat(Qt::PlainText);
    header->addWidget(header_, 0, Qt::AlignVCenter);
    spinner_ = new Spinner(14, this);
    spinner_->hide();
    header->addWidget(spinner_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    // An empty callback means no button at all, so editorButton() then returns null. The
    // conversations button works the same way.
    if (onOpenEditor) {
        editorButton_ = smallButton(QStringLiteral("Editor"), editorHelp, this);
        connect(editorButton_, &QPushButton::clicked, this, [onOpenEditor] { onOpenEditor(); });
        header->addWidget(editorButton_, 0, Qt::AlignVCenter);
    }
    if (onShowConversations) {
        conversationsButton_ = smallButton(QStringLiteral("Conversations"), conversationsHelp, this);
        connect(conversationsButton_, &QPushButton::clicked, this,
                [onShowConversations] { onShowConversations(); });
        header->addWidget(conversationsButton_, 0, Qt::AlignVCenter);
    }
    if (canResume) {
        BusyButton::Options options;
        options.title = QStringLiteral("Resume last session");
        options.busyTitle = QStringLiteral("Resuming\u2026");
        // The resume may outlast the pane, so the button's callback carries a guarded pointer
        // instead of a bare this.
        QPointer<CreateSessionPane> self(this);
        resumeButton_ = new BusyButton(
            options, [self, onResume] { return resume(self, onResume); }, this);
        hoverHelp(resumeButton_, QString::fromLatin1(resumeHelp));
        header->addWidget(resumeButton_, 0, Qt::AlignVCenter);
    }
    column_->addLayout(header);

    QPointer<DashboardModel> bound = model_;
    QPointer<CreateSessionPane> self(this);
    Repository repository{worktree_.repositoryName, worktree_.repositoryPath, std::nullopt};
    form_ = new AgentSessionForm(
        model, defaults_, repository, worktree_.path, QString::fromLatin1(submitTitle),
        QString::fromLatin1(submitHelp), nullptr,
        [bound, self, worktree = worktree_, onStarted](AgentSessionForm::Submission submission) {
            // While the pane lives, its present worktree is used, so a branch updated through
            // setWorktree counts. The copy captured at construction serves only when the pane is
            // gone.
            return start(bound, self ? self->worktree_ : worktree, onStarted, std::move(submission));
        },
        this);
    column_->addWidget(form_);
    column_->addStretch(1);

    // Runs once now and again on font changes. The failure view comes and goes, so it is looked up
    // at each run.
    auto fonts = [this] {
        header_->setFont(InterfaceStyle(defaults_.store()).font(TextStyle::subheadline, QFont::DemiBold));
        if (failureView_)
            failureView_->setFontSettings(&defaults_.store());
    };
    fonts();
    onFontChange(defaults_, this, fonts);
    connect(model_, &DashboardModel::launchFailuresChanged, this, &CreateSessionPane::showFailure);
    // Picks up a failure recorded before this pane was built, for which no signal will come.
    showFailure();
}

// Redraws only the header. The form and failure view keep what they were built with, so the new
// value should have the same path.
void CreateSessionPane::setWorktree(Worktree worktree) {
    worktree_ = std::move(worktree);
    header_->setText(headerText(worktree_));
}

QString CreateSessionPane::headerText(const Worktree& worktree) {
    return QStringLiteral("Start an agent in ") + QString::fromStdString(worktree.repositoryName) +
           QStringLiteral(": ") + QString::fromStdString(worktree.branch);
}

QWidget* CreateSessionPane::resumingIndicator() const {
    return spinner_;
}

// Brings the view in line with the model: an unchanged failure keeps its view, a different one
// gets a new view, and a cleared one leaves none. The signal carries no path, so this also runs
// for failures of other worktrees and then changes nothing.
void CreateSessionPane::showFailure() {
    if (!model_)
        return;
    const auto& failures = model_->launchFailures();
    auto found = failures.find(worktree_.path);
    if (failureView_ && (found == failures.end() || !(failureView_->failure() == found->second))) {
        // Later: the change may come from a click on one of the view's own buttons.
        failureView_->hide();
        failureView_->deleteLater();
        // Reset at once although deletion is deferred, so that the code below can build the
        // replacement in the same call.
        failureView_ = nullptr;
    }
    if (found == failures.end() || failureView_)
        return;
    // Between the header and the form; retrying puts the launch back into the form below.
    failureView_ = new LaunchFailureView(worktree_, found->second, model_, false, this);
    failureView_->setFontSettings(&defaults_.store());
    // Index 0 is the header layout, so index 1 pushes the form down by one. During construction
    // this requires the form to be in the column already.
    column_->insertWidget(1, failureView_);
}

void CreateSessionPane::setResuming(bool resuming) {
    isResuming_ = resuming;
    spinner_->setVisible(resuming);
}

QCoro::Task<> CreateSessionPane::resume(QPointer<CreateSessionPane> pane, AsyncAction onResume) {
    if (pane)
        pane->setResuming(true);
    if (onResume) {
        try {
            auto resuming = onResume();
            // The pane may be destroyed during this wait, which is why it is tested again
            // afterwards. Exceptions stop here so that the spinner is still hidden when a resume
            // fails.
            co_await resuming;
        } catch (...) {
            // The caller reports its own failures; the resume is over either way.
        }
    }
    if (pane)
        pane->setResuming(false);
}

// Takes its arguments by value, so they live in the coroutine for as long as the launch runs.
QCoro::Task<> CreateSessionPane::start(QPointer<DashboardModel> model, Worktree worktree,
                                       AsyncAction onStarted, AgentSessionForm::Submission s) {
    if (!model)
        co_return;
    switch (s.source) {
    case PromptSource::prompt: {
        auto launch = model->launchAgent(worktree, s.prompt, s.agent, s.options);
        co_await launch;
        break;
    }
    case PromptSource::issue: {
        // An issue submission without a number ends here: nothing is launched and onStarted does
        // not run. Pull requests and advisories follow the same rule for their own identifiers.
        if (!s.number)
            co_return;
        auto launch = model->launchAgentFromIssue(*s.number, worktree, s.context, s.agent, s.options);
        co_await launch;
        break;
    }
    case PromptSource::pullRequest: {
        if (!s.number)
            co_return;
        // A worktree of its own for the pull request; this one is left alone.
        Repository repository{worktree.repositoryName, worktree.repositoryPath, std::nullopt};
        auto launch =
            model->createSessionFromPullRequest(*s.number, repository, s.context, s.agent, s.options);
        co_await launch;
        break;
    }
    case PromptSource::advisory: {
        if (!s.ghsaID)
            co_return;
        auto launch = model->launchAgentFromAdvisory(*s.ghsaID, worktree, s.context, s.agent, s.options);
        co_await launch;
        break;
    }
    }
    // The model is tested again because it may have gone during the wait. Launches report failure
    // through this map, not through a result or exception here. A launch in this worktree clears
    // the path's earlier failure as it begins, so an entry found afterwards is its own.
    if (!model || model->launchFailures().contains(worktree.path))
        co_return;
    if (onStarted) {
        auto started = onStarted();
        co_await started;
    }
}

} // namespace corvanta
