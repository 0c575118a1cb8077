#pragma once

// The pull-request tab of one worktree (or a repository's own checkout): the scope picker and refresh
// button, the branch stack strip, then the list, a pull request's conversation or the composer, and
// the footer under them. The view owns one model per tab identity (the repository path, "#", and the
// worktree path, else the branch): the first time it is shown it replaces the model made at
// construction and loads it in full; shown again with the same identity it reloads keeping the
// selection, unless the composer is up. It turns the menu's push and rebase requests into the
// model's operations once the model is loaded, loading it first when the tab was never shown (it is
// built hidden while another utility tab is chosen). Every action reads the model current when it
// runs, so an action built for a replaced model acts on its successor; operations of a replaced model
// run to their end unseen.

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "PRFeature/Model/PullRequestsModel.h"
#include "PRFeature/Views/PullRequestConversationPane.h"
#include "PRFeature/Views/PullRequestCreateForm.h"
#include "PRFeature/Views/PullRequestFooterView.h"
#include "PRFeature/Views/PullRequestRowView.h"
#endif

#include <QMetaObject>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace corvanta {

class BranchStackStrip;
class ObservableDefaults;
class PullRequestListView;
class PullRequestScopePicker;
class RefreshButton;

class PullRequestsView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* refreshHelp = "Read the pull requests and the branch again";
    static constexpr const char* pushRequestKey = "pushRequest";
    static constexpr const char* rebaseRequestKey = "rebaseRequest";

    // What the tab is made for; the owner hands the same for as long as the worktree stays selected.
    struct Arguments {
        Repository repository;
        std::vector<WorktreeItem> items;
        GitHubClient github;
        SessionService service;
        MetadataStore store;
        std::optional<std::string> branch;
        std::optional<std::string> worktreePath;
        std::optional<std::string> defaultBranch;
        bool isMainCheckout = false;
    };

    // What the views read beside the model; all outlive the tab.
    struct Environment {
        // The three counters watched, and the font settings.
        ObservableDefaults* defaults = nullptr;
        PullRequestsEnvironment model{};
        PullRequestRowView::Environment row{};
        // Empty labels makers are filled with the tab's labels menu and chips.
        PullRequestConversationPane::Environment pane{};
        PullRequestFooterView::Environment footer{};
        PullRequestCreateForm::Environment composer{};
        // Builds a model from the arguments; empty: `PullRequestsModel::make` with `model`.
        std::function<std::shared_ptr<PullRequestsModel>(const Arguments&)> makeModel{};
    };

    // What fills the tab under its header.
    enum class Content { list, conversation, composer, editor };

    PullRequestsView(Arguments arguments, Environment environment, QWidget* parent = nullptr);
    ~PullRequestsView() override;

    // The owner's next drawing of the tab. A new identity starts the tab over with a new model; a new
    // branch reloads keeping the selection; new items go to the model at once.
    void setArguments(Arguments arguments);

    // The repository path, "#", then the worktree path when given, else the branch when given.
    static std::string identity(const std::string& repositoryPath,
                                const std::optional<std::string>& worktreePath,
                                const std::optional<std::string>& branch);
    // The link "open checks" opens: the one failing check link, else the pull request's checks page.
    static std::string checksLink(const PullRequestSummary& summary);

    const std::shared_ptr<PullRequestsModel>& model() const { return model_; }
    const std::string& identity() const { return identity_; }
    const std::string& loadedIdentity() const { return loadedIdentity_; }
    // The bots that may be asked to review the pull request now, in the bots' order.
    std::set<ReviewBot> requestableBots(const PullRequestSummary& summary) const;
    // The conversation pane's inputs for a pull request, over the current model.
    PullRequestConversationPane::Inputs paneInputs(const PullRequestSummary& summary);

    Content content() const { return content_; }
    PullRequestScopePicker* scopePicker() const { return picker_; }
    RefreshButton* refreshButton() const { return refresh_; }
    BranchStackStrip* stackStrip() const { return strip_; }
    PullRequestListView* listView() const { return list_; }
    PullRequestConversationPane* conversationPane() const { return pane_; }
    PullRequestCreateForm* composer() const { return composer_; }
    PullRequestFooterView* footer() const { return footer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<PullRequestsModel> makeModel() const;
    void setModel(std::shared_ptr<PullRequestsModel> model);
    void startIdentityTask();
    QCoro::Task<> runIdentityTask(std::uint64_t generation);
    void watchCounters();
    void render();
    void renderStrip();
    void renderContent();
    void clearContent();
    // Starts an operation on the model current now; the tab neither waits for it nor cancels it.
    void startOnModel(std::function<QCoro::Task<>(std::shared_ptr<PullRequestsModel>)> operation);
    // The same once the tab's model is made and loaded for its identity, loading it first if need be.
    // A first load that fails refuses the waiting requests with its reason, naming each by `name`.
    void startWhenLoaded(std::string name,
                         std::function<QCoro::Task<>(std::shared_ptr<PullRequestsModel>)> operation);
    // After a first load that failed: the user is told, the waiting requests are refused, and the
    // next showing of the tab loads again.
    void failFirstLoad(const std::string& reason);
    PullRequestConversationPane::Environment paneEnvironment() const;

    Arguments arguments_;
    Environment environment_;
    std::string identity_;
    std::string loadedIdentity_;
    std::shared_ptr<PullRequestsModel> model_;
    std::vector<QMetaObject::Connection> modelConnections_;
    std::uint64_t identityGeneration_ = 0;
    // The first load of the model made for `loadedIdentity_` has ended.
    bool isLoaded_ = false;
    // Menu requests that came before that load ended, in order.
    struct WaitingRequest {
        std::string name;
        std::function<QCoro::Task<>(std::shared_ptr<PullRequestsModel>)> operation;
    };
    std::vector<WaitingRequest> waitingRequests_;
    bool hasAppeared_ = false;
    bool wasHidden_ = false;

    PullRequestScopePicker* picker_ = nullptr;
    RefreshButton* refresh_ = nullptr;
    QWidget* stripArea_ = nullptr;
    BranchStackStrip* strip_ = nullptr;
    QFrame* stripDivider_ = nullptr;
    std::optional<std::pair<BranchStack, std::string>> stripShown_;
    QWidget* contentArea_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    Content content_ = Content::list;
    PullRequestListView* list_ = nullptr;
    PullRequestConversationPane* pane_ = nullptr;
    PullRequestCreateForm* composer_ = nullptr;
    std::optional<std::int64_t> composerEditing_;
    QWidget* footerArea_ = nullptr;
    PullRequestFooterView* footer_ = nullptr;

    // What the pane shown was built from; a change builds it again.
    struct PaneKey {
        PullRequestSummary summary;
        int stackDepth = 1;
        std::optional<LocalReview> localReview;
        std::optional<std::string> localPath;
        std::int64_t reloadToken = 0;
        std::set<ReviewBot> requestableBots;
        std::optional<ReviewBot> reviewBot;
        std::vector<std::string> labels;
        std::vector<std::string> availableLabels;
        bool operator==(const PaneKey&) const = default;
    };
    std::optional<PaneKey> paneShown_;
    // The pull request whose local review was last restored while its conversation showed.
    std::string restoredURL_;
};

} // namespace corvanta
