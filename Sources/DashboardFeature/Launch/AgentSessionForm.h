#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Reviews/IssueSummary.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/SecurityAdvisorySummary.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaDomain/Sessions/AgentLaunchOptions.h"
#include "DashboardFeature/Launch/PromptSource.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QShortcut;
class QStackedWidget;

namespace corvanta {

class AgentOptionPickers;
class DashboardModel;
class ObservableDefaults;
class PromptEditor;
class ReferencedItemPicker;
class Spinner;

// The form both session panes embed: where the prompt comes from, the referenced issue, pull request
// or advisory, the typed prompt or context, and the agent, model and effort. A submit hands one
// `Submission` to the owner and shows a start under way until the owner's handler returns. The typed
// text and the agent choices are user defaults, shared live by every form and kept across restarts.
class AgentSessionForm : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* promptKey = "newSessionPrompt";
    static constexpr const char* agentKindKey = "agentKind";
    static constexpr const char* agentModelKey = "agentModel";
    static constexpr const char* agentEffortKey = "agentEffort";

    static constexpr const char* sourceHelp =
        "Where the prompt comes from: typed text, an open issue or pull request, or a security advisory "
        "in triage or draft";
    static constexpr const char* contextHelp =
        "Context appended to the fetched title and body; anything typed first is kept";
    static constexpr const char* startingHelp = "Creating the worktree and starting the agent";
    static constexpr const char* noRepositoryNote = "Pick a repository first.";
    static constexpr const char* startingTitle = "Starting\u2026";
    static constexpr int promptHeight = 140;
    static constexpr int contextHeight = 70;
    // Typing writes the prompt to the defaults once the keys rest this long (and at once on submit,
    // leaving the box, or closing), so a long prompt is not rewritten to disk per keystroke.
    static constexpr int promptWriteDelayMilliseconds = 250;

    // What one submit hands to the owner.
    struct Submission {
        PromptSource source = PromptSource::prompt;
        std::optional<std::int64_t> number{}; // the current pick, whatever the source
        std::optional<std::string> ghsaID{};  // the current pick, whatever the source
        std::string prompt{};                 // the typed text for `prompt`, else empty
        std::string context{};                // the typed text for the three others, else empty
        AgentKind agent = AgentKind::claudeCode;
        AgentLaunchOptions options{};

        bool operator==(const Submission&) const = default;
    };
    using SubmitAction = std::function<QCoro::Task<>(Submission)>;

    AgentSessionForm(DashboardModel& model, ObservableDefaults& defaults,
                     std::optional<Repository> repository, std::optional<std::string> worktreePath,
                     QString submitTitle, QString submitHelp,
                     std::function<void(PromptSource)> onSourceChange, SubmitAction onSubmit,
                     QWidget* parent = nullptr);
    ~AgentSessionForm() override;

    // The owner's repository changed: picks and advisories are cleared and the lists load anew.
    void setRepository(std::optional<Repository> repository);
    const std::optional<Repository>& repository() const { return repository_; }
    const std::optional<std::string>& worktreePath() const { return worktreePath_; }

    PromptSource source() const { return source_; }
    void setSource(PromptSource source);
    const std::optional<std::int64_t>& number() const { return number_; }
    void setNumber(std::optional<std::int64_t> number);
    const std::optional<std::string>& ghsaID() const { return ghsaID_; }
    void setGhsaID(std::optional<std::string> ghsaID);
    bool isStarting() const { return isStarting_; }
    const std::vector<IssueSummary>& issues() const { return issues_; }
    const std::vector<PullRequestSummary>& pullRequests() const { return pullRequests_; }
    const std::vector<SecurityAdvisorySummary>& advisories() const { return advisories_; }
    bool isLoadingSources() const { return isLoadingSources_; }
    bool isLoadingAdvisories() const { return isLoadingAdvisories_; }

    // The bound user defaults, as the form reads them.
    std::string typedText() const;
    AgentKind agent() const;
    std::string agentModel() const;
    std::string agentEffort() const;

    bool submitDisabled() const;
    // Either button's action: builds the submission, empties the typed text and runs the owner's
    // handler; a press while a start runs is dropped.
    void submit();
    // Takes the model's pending retry when it is addressed to this form.
    void applyRetry();
    // Writes typed text still waiting for its delayed write.
    void flushPrompt();

    // The parts, for the panes and tests.
    QAbstractButton* sourceButton(PromptSource source) const;
    AgentOptionPickers* optionPickers() const { return pickers_; }
    PromptEditor* editor() const { return editor_; }
    QPushButton* submitButton() const { return submitButton_; }
    // The picker shown for a source other than `prompt`; none for `prompt`.
    ReferencedItemPicker* picker(PromptSource source) const;
    QLabel* noRepositoryLabel() const { return noRepository_; }
    QWidget* progressIndicator() const;
    QShortcut* commandReturnShortcut() const { return commandReturn_; }

    static QString segmentLabel(PromptSource source);

signals:
    // Any of the form's own state changed (source, picks, lists, loading, starting).
    void stateChanged();

protected:
    // Return submits as the default action wherever the focused control leaves the key alone (the
    // prompt box takes it for a new line).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildSourceSelector();
    void buildSourceFields();
    void buildBottomRow();
    void bindDefaults();
    void sourceChanged();
    void refreshState();
    void refreshPickers();
    void setStarting(bool starting);
    void promptEdited();
    void promptStored();
    void setTypedText(const std::string& text);

    // The listings of the referenced items (the form's sources concern).
    void startSourcesReload();
    void showAdvisoryPicker(bool shown);
    static QCoro::Task<> reloadSources(QPointer<AgentSessionForm> form, std::uint64_t run);
    static QCoro::Task<> reloadAdvisories(QPointer<AgentSessionForm> form, std::uint64_t run);
    static QCoro::Task<> runSubmission(QPointer<AgentSessionForm> form, SubmitAction action,
                                       Submission submission);

    QPointer<DashboardModel> model_;
    ObservableDefaults& defaults_;
    std::optional<Repository> repository_;
    std::optional<std::string> worktreePath_;
    QString submitTitle_;
    QString submitHelp_;
    std::function<void(PromptSource)> onSourceChange_;
    SubmitAction onSubmit_;

    PromptSource source_ = PromptSource::prompt;
    std::optional<std::int64_t> number_;
    std::optional<std::string> ghsaID_;
    bool isStarting_ = false;
    std::vector<IssueSummary> issues_;
    std::vector<PullRequestSummary> pullRequests_;
    bool isLoadingSources_ = false;
    // Why the last listing of each could not be had; said by its picker when it has nothing to offer.
    std::optional<QString> issuesFailure_;
    std::optional<QString> pullRequestsFailure_;
    std::vector<SecurityAdvisorySummary> advisories_;
    bool isLoadingAdvisories_ = false;
    // Each listing run's number; a run whose number is no longer current writes nothing.
    std::uint64_t sourcesRun_ = 0;
    std::uint64_t advisoriesRun_ = 0;
    bool advisoryPickerShown_ = false;

    // Typed text not yet written to the defaults.
    bool promptPending_ = false;
    bool applyingStoredPrompt_ = false;
    QTimer promptWrite_;

    QButtonGroup* sources_ = nullptr;
    AgentOptionPickers* pickers_ = nullptr;
    QStackedWidget* pickerArea_ = nullptr;
    QLabel* noRepository_ = nullptr;
    ReferencedItemPicker* issuePicker_ = nullptr;
    ReferencedItemPicker* pullRequestPicker_ = nullptr;
    ReferencedItemPicker* advisoryPicker_ = nullptr;
    PromptEditor* editor_ = nullptr;
    Spinner* spinner_ = nullptr;
    QPushButton* submitButton_ = nullptr;
    QShortcut* commandReturn_ = nullptr;
    QShortcut* commandEnter_ = nullptr;
    bool promptWasEmpty_ = true;
};

} // namespace corvanta
