#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include "CorvantaDomain/Repositories/Repository.h"
#include "DashboardFeature/Launch/AgentSessionForm.h"
#include "DashboardFeature/Launch/PromptSource.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace corvanta {

class BaseBranchPicker;
class DashboardModel;
class ObservableDefaults;
class ViewTasks;

// The pane that starts an agent in a fresh worktree: the repository (fixed when the pane was opened
// for one), the base branch, and the shared form; a submission goes to the model's launch requests,
// whose pipeline closes the pane as the launch begins.
class NewSessionPane : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "New agent session";
    static constexpr const char* chooseRepository = "Choose repository";
    static constexpr const char* fixedHelp = "Fixed by where you opened this from";
    static constexpr const char* chooserHelp =
        "The repository the worktree is created in; issues, pull requests and advisories load from it";
    static constexpr const char* pullRequestReason = "A pull request starts on its own branch";
    static constexpr const char* submitTitle = "Start agent";
    static constexpr const char* submitHelp =
        "Create a worktree and branch and launch the agent in it (Ctrl+Return)";
    static constexpr int maximumWidth = 640;

    NewSessionPane(DashboardModel& model, ObservableDefaults& defaults, QWidget* parent = nullptr);

    const std::optional<Repository>& repository() const { return repository_; }
    // The user's choice in the repository picker (or a re-targeting by the model).
    void setRepository(std::optional<Repository> repository);
    PromptSource source() const { return source_; }
    // The repositories the picker offers, once listed.
    const std::vector<Repository>& listedRepositories() const { return listed_; }
    bool hasListedRepositories() const { return hasListed_; }

    QComboBox* repositoryPicker() const { return picker_; }
    BaseBranchPicker* baseBranchPicker() const { return baseBranch_; }
    AgentSessionForm* form() const { return form_; }

    // Starts the launch a submission asks for in `repository`, the base read from the model now.
    // Holds the model only, never the pane: it runs on after the pane has gone.
    static QCoro::Task<> start(QPointer<DashboardModel> model, std::optional<Repository> repository,
                               AgentSessionForm::Submission submission);

private:
    std::optional<Repository> resolvedPreset() const;
    void presetChanged();
    void repositoryChanged();
    void fillPicker();
    void listRepositories();
    static QCoro::Task<> listing(QPointer<NewSessionPane> pane);

    QPointer<DashboardModel> model_;
    ObservableDefaults& defaults_;
    std::optional<Repository> repository_;
    PromptSource source_ = PromptSource::prompt;
    std::vector<Repository> listed_;
    bool hasListed_ = false;
    bool filling_ = false;

    ViewTasks* tasks_ = nullptr;
    QLabel* title_ = nullptr;
    QComboBox* picker_ = nullptr;
    BaseBranchPicker* baseBranch_ = nullptr;
    AgentSessionForm* form_ = nullptr;
};

} // namespace corvanta
