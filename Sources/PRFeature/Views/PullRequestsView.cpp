/*
 * Runs the pull-request tab: a header, a strip for stacked branches, one of four contents and a
 * footer, all fed by a replaceable `PullRequestsModel`. The model's `changed` signal leads to
 * `render`, while list and conversation actions look up `model_` when they run. Showing the tab or
 * changing its identity starts `runIdentityTask`, which loads a new model or reloads the loaded
 * one. `identity_`, `loadedIdentity_` and `isLoaded_` together tell whether a first load is due,
 * running or done; push and rebase requests wait in `waitingRequests_` until it is done.
 */
#include "PRFeature/Views/PullRequestsView.h"

#include "CorvantaUI/Controls/BranchStackStrip.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "FeedbackFeature/Control/FeedbackControlOperations.h"
#include "PRFeature/Model/DetachedTask.h"
#include "PRFeature/Views/LabelChips.h"
#include "PRFeature/Views/LabelsRow.h"
#include "PRFeature/Views/PullRequestListView.h"
#include "PRFeature/Views/PullRequestScopePicker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPointer>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

// The worktree path wins over the branch, which counts only without one. Repository `/r` with
// worktree `/w` and branch `b` gives `/r#/w`; without the worktree it gives `/r#b`, and with
// neither `/r#`.
std::string PullRequestsView::identity(const std::string& repositoryPath,
                                       const std::optional<std::string>& worktreePath,
                                       const std::optional<std::string>& branch) {
    return repositoryPath + "#" + (worktreePath ? *worktreePath : branch ? *branch : std::string());
}

// A single failing check is opened directly. With none, or with two or more, there is no one page
// to prefer, so the link is the pull request's URL followed by `/checks`.
std::string PullRequestsView::checksLink(const PullRequestSummary& summary) {
    if (summary.failingCheckLinks.size() == 1)
        return summary.failingCheckLinks.front();
    return summary.url + "/checks";
}

// The areas for strip, content and footer must exist before `setModel` runs at the end, because it
// fills them at once.
PullRequestsView::PullRequestsView(Arguments arguments, Environment environment, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)), environment_(std::move(environment)) {
    identity_ = identity(arguments_.repository.path, arguments_.worktreePath, arguments_.branch);
    // The composer's Ctrl+Return and Escape belong to the tab, not to the rest of the window.
    environment_.footer.shortcutScope = this;
    // Only a seed: the first run of the identity task replaces it. Making a model starts no work.
    model_ = makeModel();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("pullRequestsHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 8, 0);
    // The callbacks below may run after the tab is destroyed, so they hold a guarded pointer and
    // fall back to a harmless answer when it is null.
    QPointer<PullRequestsView> self(this);
    picker_ = new PullRequestScopePicker(
        {[self] { return self ? self->model_->scope() : PullRequestScope::worktree; },
         [self](PullRequestScope scope) {
             if (self)
                 self->model_->setScope(scope);
         }},
        arguments_.isMainCheckout ? QStringLiteral("Branch") : QStringLiteral("Worktree"), header);
    headerRow->addWidget(picker_);
    headerRow->addStretch(1);
    refresh_ = new RefreshButton(
        [self]() -> QCoro::Task<> {
            if (!self)
                co_return;
            // The local shared pointer keeps this model alive across the wait, even if the tab
            // takes another model or is destroyed meanwhile.
            auto model = self->model_;
            auto refreshing = model->refresh();
            co_await refreshing;
        },
        header);
    hoverHelp(refresh_, QString::fromLatin1(refreshHelp));
    headerRow->addWidget(refresh_);
    column->addWidget(header);
    column->addWidget(horizontalDivider(this));

    // Stays hidden until `renderStrip` finds a stack. The divider is already in the column, so the
    // strip is later inserted above it.
    stripArea_ = new QWidget(this);
    auto* stripColumn = new QVBoxLayout(stripArea_);
    stripColumn->setContentsMargins(0, 0, 0, 0);
    stripColumn->setSpacing(0);
    stripDivider_ = horizontalDivider(stripArea_);
    stripColumn->addWidget(stripDivider_);
    stripArea_->hide();
    column->addWidget(stripArea_);

    contentArea_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(contentArea_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    // The stretch of 1 gives the spare height to the content; the header, strip and footer get no
    // stretch.
    column->addWidget(contentArea_, 1);

    footerArea_ = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footerArea_);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    column->addWidget(footerArea_);

    watchCounters();
    // Passing the model already held makes `replaced` false in `setModel`, so this connects and
    // draws the seed without asking for a reload.
    setModel(model_);
}

PullRequestsView::~PullRequestsView() {
    // Ends the identity task: it writes nothing once it resumes.
    ++identityGeneration_;
    // Operations still running share the model and may outlive the tab, so its signals are cut
    // before the members they would touch are destroyed.
    for (const auto& connection : modelConnections_)
        disconnect(connection);
}

// Reads `arguments_` at the time of the call, so a model made after `setArguments` gets the new
// values. The environment's own factory, where given, replaces the standard construction.
std::shared_ptr<PullRequestsModel> PullRequestsView::makeModel() const {
    if (environment_.makeModel)
        return environment_.makeModel(arguments_);
    return PullRequestsModel::make(arguments_.repository, arguments_.branch, arguments_.worktreePath,
                                   arguments_.defaultBranch, arguments_.items, arguments_.github,
                                   arguments_.service, arguments_.store, environment_.model);
}

// --- Identity and arguments ----------------------------------------------------------------------------

void PullRequestsView::setArguments(Arguments arguments) {
    // Both comparisons and the new identity have to be taken before `arguments` is moved from.
    const bool branchChanged = arguments.branch != arguments_.branch;
    const bool itemsChanged = arguments.items != arguments_.items;
    auto next = identity(arguments.repository.path, arguments.worktreePath, arguments.branch);
    arguments_ = std::move(arguments);
    if (next != identity_) {
        identity_ = std::move(next);
        // Before the first showing, only the identity is recorded; `showEvent` or a waiting
        // request starts the load later.
        if (hasAppeared_)
            startIdentityTask();
    }
    // With a worktree path the identity leaves the branch out, so going from branch `a` to `b`
    // there starts no identity task. This asks the current model to reload instead.
    if (branchChanged)
        startOnModel([](std::shared_ptr<PullRequestsModel> model) { return model->reload(true, true); });
    if (itemsChanged)
        model_->setItems(arguments_.items);
}

void PullRequestsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // the window coming back from the desktop, not the tab being put back
    // True for the first showing and for one that follows a hiding by the application itself.
    // Minimising and restoring the window are spontaneous events, so they leave `wasHidden_` alone
    // and start nothing.
    if (!hasAppeared_ || wasHidden_) {
        hasAppeared_ = true;
        wasHidden_ = false;
        startIdentityTask();
    }
}

void PullRequestsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        wasHidden_ = true;
}

void PullRequestsView::startIdentityTask() {
    // A newer run supersedes the one running: that one writes nothing more once it resumes.
    auto generation = ++identityGeneration_;
    // The guarded pointer covers a tab destroyed before this body runs; the generation lets the
    // task tell whether a newer run was started.
    startDetached([self = QPointer<PullRequestsView>(this), generation]() -> QCoro::Task<> {
        if (self) {
            auto running = self->runIdentityTask(generation);
            co_await running;
        }
    });
}

// Takes one of two paths. An identity not yet loaded gets a new model and a full first load,
// ending in `isLoaded_` or `failFirstLoad`. One already loaded only has its model reloaded, so
// showing the tab again keeps the model and its selection.
QCoro::Task<> PullRequestsView::runIdentityTask(std::uint64_t generation) {
    QPointer<PullRequestsView> self(this);
    if (loadedIdentity_ != identity_) {
        auto model = makeModel();
        setModel(model);
        // Recorded before the first wait, not after the load. A second run or a request arriving
        // meanwhile then sees equal identities with `isLoaded_` false, which means a load is
        // running, and starts no other.
        loadedIdentity_ = identity_;
        isLoaded_ = false;
        // The first load goes on while its model is the tab's, whatever else starts meanwhile: the
        // requests waiting for it act only once the policy and the stack are read.
        auto stillShown = [&] { return self && model_ == model; };
        // Kept as text outside the `try`, so that success and failure both pass the same test of
        // whether this model is still the tab's.
        std::optional<std::string> failure;
        try {
            auto reloading = model->reload(false, true);
            co_await reloading;
            // Tested after each wait that returns, since the tab may be gone or hold another model
            // by then. `self` comes first in the test because `model_` can be read only while the
            // tab exists.
            if (!stillShown())
                co_return;
            auto queue = model->loadMergeQueue();
            co_await queue;
            if (!stillShown())
                co_return;
            auto policy = model->loadDefaultBranchPolicy();
            co_await policy;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "the reading failed";
        }
        // A load whose model was replaced ends here without reporting its failure or touching the
        // requests, which now belong to the newer load.
        if (!stillShown())
            co_return;
        if (failure) {
            // Any of the three reads may have thrown, so the loading flag is cleared here,
            // whatever state that read left it in.
            model->setIsLoading(false);
            failFirstLoad(*failure);
            co_return;
        }
        // Set before the waiting requests start, so that a request made from now on runs directly
        // and is not queued behind a load that has ended.
        isLoaded_ = true;
        // The list is taken out and emptied first, so the loop does not walk a vector that a new
        // request could grow. Requests are started in the order they came, without waiting for one
        // to end before starting the next.
        auto waiting = std::move(waitingRequests_);
        waitingRequests_.clear();
        for (auto& request : waiting)
            startOnModel(std::move(request.operation));
        co_return;
    }
    // A run overtaken by a newer one also stops here and leaves the reload to that one.
    if (!isLoaded_ || identityGeneration_ != generation)
        co_return; // the first load, still running, reads everything
    auto model = model_;
    if (model->needsCreateForm())
        co_return; // the composer and its fields stay as they are
    auto reloading = model->reload(true, true);
    co_await reloading;
}

// Handles three cases. After the load, the operation starts at once; during it, the request is
// only queued; before it, the request is queued and the load is started, even for a tab not yet
// shown. Requests are not merged: two pushes asked during the load are two entries and both run.
void PullRequestsView::startWhenLoaded(
    std::string name, std::function<QCoro::Task<>(std::shared_ptr<PullRequestsModel>)> operation) {
    if (loadedIdentity_ == identity_ && isLoaded_) {
        startOnModel(std::move(operation));
        return;
    }
    // A tab never shown holds only its seed, which knows no stack and no push rule: acting on it could
    // push one branch of a stack or rebase it away from the branch below.
    waitingRequests_.push_back({std::move(name), std::move(operation)});
    // Equal identities here mean that the first load is already running and will pick the request
    // up at its end.
    if (loadedIdentity_ != identity_)
        startIdentityTask();
}

// Clearing `loadedIdentity_` marks the load as due again, because every identity contains a `#`
// and so differs from an empty string. The next run therefore makes a new model instead of
// reloading the one that failed.
void PullRequestsView::failFirstLoad(const std::string& reason) {
    // Loaded again the next time the tab shows, or a request comes.
    loadedIdentity_.clear();
    isLoaded_ = false;
    auto& log = environment_.model.log();
    const std::string what =
        "The pull requests of " + arguments_.repository.name + " could not be read: " + reason;
    log.report(what);
    // Run later, a request would act at a moment the user no longer expects: it is refused instead.
    auto waiting = std::move(waitingRequests_);
    waitingRequests_.clear();
    // Each refused request gets a report under its own name, after the one about the failure. A
    // waiting push, for example, is reported as "Push was not run", followed by the reason.
    for (const auto& request : waiting)
        log.report(request.name + " was not run: the pull requests of " + arguments_.repository.name +
                   " could not be read (" + reason + "). Ask again once the Pull Requests tab shows them.");
}

// Swaps the model in a fixed order: cut the old signals, note the old scope, take the new model,
// connect it, drop the views built on the old one, then draw. The argument may be the model
// already held, as in the constructor.
void PullRequestsView::setModel(std::shared_ptr<PullRequestsModel> model) {
    for (const auto& connection : modelConnections_)
        disconnect(connection);
    modelConnections_.clear();
    // Both values describe the old model and have to be read before `model_` is overwritten.
    const auto previousScope = model_ ? model_->scope() : PullRequestScope::worktree;
    const bool replaced = model_ && model_ != model;
    model_ = std::move(model);

    modelConnections_.push_back(
        connect(model_.get(), &PullRequestsModel::changed, this, [this] { render(); }));
    // A scope change alters what is listed, so it needs a reload and not just a redraw. The
    // connections are kept in a list so that the next swap can cut them; otherwise a replaced
    // model that is still loading would go on redrawing this tab.
    modelConnections_.push_back(connect(model_.get(), &PullRequestsModel::scopeChanged, this, [this] {
        startOnModel([](std::shared_ptr<PullRequestsModel> model) { return model->reload(false, true); });
    }));

    // The views holding the old model go with it.
    clearContent();
    // The footer is given its model when constructed, so a new model needs a new footer. Deleting
    // the null pointer of the first call does nothing.
    delete footer_;
    footer_ = new PullRequestFooterView(model_, environment_.footer, footerArea_);
    footerArea_->layout()->addWidget(footer_);
    render();
    // The swap itself does not emit `scopeChanged`. If the old model stood at `mine` and the new
    // one starts at `worktree`, the reload which that signal would have brought is asked for here.
    if (replaced && previousScope != model_->scope())
        startOnModel([](std::shared_ptr<PullRequestsModel> model) { return model->reload(false, true); });
}

// The operation is bound to the model current at this moment, and the copied pointer keeps that
// model alive until the operation ends. A later `setModel` does not redirect it.
void PullRequestsView::startOnModel(
    std::function<QCoro::Task<>(std::shared_ptr<PullRequestsModel>)> operation) {
    startDetached([model = model_, operation = std::move(operation)]() -> QCoro::Task<> {
        auto running = operation(model);
        co_await running;
    });
}

void PullRequestsView::watchCounters() {
    // Without observable defaults, the tab follows neither the cache nor the push and rebase
    // requests.
    if (!environment_.defaults)
        return;
    // Watching starts now: a change made before the tab existed is not acted on.
    environment_.defaults->onChange(UtilityTabTarget::pullRequestCacheKey, this,
                                    [this] { model_->repaintFromCache(); });
    // Neither checks `canPush` nor `canRebase`: the model applies its own refusals and reports them.
    // Both wait for the tab's model to be loaded, whether or not the tab was ever shown.
    environment_.defaults->onChange(pushRequestKey, this, [this] {
        // The name serves only the report in `failFirstLoad`, should the load that this request
        // waits for fail.
        startWhenLoaded("Push", [](std::shared_ptr<PullRequestsModel> model) -> QCoro::Task<> {
            auto pushing = model->push();
            co_await pushing;
        });
    });
    environment_.defaults->onChange(rebaseRequestKey, this, [this] {
        startWhenLoaded("Rebase", [](std::shared_ptr<PullRequestsModel> model) -> QCoro::Task<> {
            auto rebasing = model->rebaseSigned();
            co_await rebasing;
        });
    });
}

// --- Drawing -------------------------------------------------------------------------------------------

void PullRequestsView::render() {
    // The scope can change without a click on the picker, for instance when a new model is set, so
    // the buttons are brought in line on each redraw.
    picker_->refresh();
    renderStrip();
    renderContent();
}

void PullRequestsView::renderStrip() {
    const auto& stack = model_->stacking().stack;
    // Forgetting `stripShown_` along with the strip makes a stack that appears later build a new
    // one, even if it equals the last one shown.
    if (!stack.isStacked()) {
        stripShown_.reset();
        delete strip_;
        strip_ = nullptr;
        stripArea_->hide();
        return;
    }
    auto selected = model_->listedBranch().value_or("");
    // `render` runs at every change of the model, so an unchanged stack and selection keep the
    // strip they have. Going from listed branch `a` to `b` in the same stack changes the pair and
    // rebuilds it.
    if (strip_ && stripShown_ && stripShown_->first == stack && stripShown_->second == selected)
        return;
    stripShown_ = std::make_pair(stack, selected);
    if (strip_)
        strip_->deleteLater(); // a click on it may be what changed the listed branch
    QPointer<PullRequestsView> self(this);
    // The observable defaults come first. Without them the model's own defaults are dereferenced,
    // so at least one of the two has to be set.
    strip_ = new BranchStackStrip(
        stack, selected, [self](const std::string& branch) { return self && self->model_->canList(branch); },
        [self](const std::string& branch) {
            if (self)
                self->model_->show(branch);
        },
        environment_.defaults ? environment_.defaults->store() : *environment_.model.defaults, stripArea_);
    if (environment_.defaults)
        strip_->followFonts(*environment_.defaults);
    // Index 0 puts the strip above the divider, which stays in the layout while strips come and
    // go.
    static_cast<QVBoxLayout*>(stripArea_->layout())->insertWidget(0, strip_);
    stripArea_->show();
}

// Leaves no content widget current, so the next `renderContent` builds one from nothing.
void PullRequestsView::clearContent() {
    for (QWidget* shown :
         {static_cast<QWidget*>(list_), static_cast<QWidget*>(pane_), static_cast<QWidget*>(composer_)}) {
        if (shown) {
            // Its own click may be what is being handled: it goes once that is over.
            shown->hide();
            shown->deleteLater();
        }
    }
    // The pointers are dropped at once although the widgets are deleted later, so that a render in
    // between does not update a view on its way out.
    list_ = nullptr;
    pane_ = nullptr;
    composer_ = nullptr;
    composerEditing_.reset();
    paneShown_.reset();
}

void PullRequestsView::renderContent() {
    const auto& selected = model_->selected();
    // The order of the tests settles the content: a selected pull request wins over the create
    // form, and editing counts only with a selection. With nothing selected and no form needed,
    // the list remains.
    Content next = Content::list;
    if (selected && model_->isEditing())
        next = Content::editor;
    else if (selected)
        next = Content::conversation;
    else if (model_->needsCreateForm())
        next = Content::composer;

    // Composer and editor share a widget class but are separate contents, so moving between them
    // also discards the form.
    if (next != content_) {
        clearContent();
        content_ = next;
    }
    // Leaving the conversation forgets its URL, so opening the same pull request again restores
    // its local review once more.
    if (next != Content::conversation)
        restoredURL_.clear();

    switch (next) {
    case Content::list: {
        QPointer<PullRequestsView> self(this);
        PullRequestListView::Inputs inputs;
        inputs.summaries = model_->summaries();
        inputs.isLoading = model_->isLoading();
        inputs.hasMore = model_->hasMore();
        inputs.failure = model_->listingFailure();
        inputs.stackDepth = [self](const PullRequestSummary& summary) {
            return self ? self->model_->stackDepth(summary) : 1;
        };
        inputs.onSelect = [self](const PullRequestSummary& summary) {
            if (self)
                self->model_->select(summary);
        };
        // The row menus act on the model current when they run, like the conversation's buttons.
        inputs.onCopyComments = [self](const PullRequestSummary& summary) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto model = self->model_;
            auto copying = model->copyUnresolvedComments(summary);
            co_await copying;
        };
        inputs.onOpenChecks = [links = environment_.row.links](const PullRequestSummary& summary) {
            if (links)
                links->open(checksLink(summary));
        };
        inputs.page = {[self] { return self ? self->model_->page() : std::int64_t{0}; },
                       [self](std::int64_t page) {
                           if (self)
                               self->model_->setPage(page);
                       }};
        // An existing list takes the new inputs in place; it is built again only after
        // `clearContent` has dropped it.
        if (list_) {
            list_->setInputs(std::move(inputs));
        } else {
            list_ = new PullRequestListView(std::move(inputs), environment_.row, contentArea_);
            contentLayout_->addWidget(list_);
        }
        break;
    }
    case Content::conversation: {
        auto inputs = paneInputs(*selected);
        // Holds the inputs that can be compared, since callbacks cannot. It is copied before
        // `inputs` is moved into the pane, and what is missing from it does not bring an update by
        // itself.
        PaneKey key{inputs.summary,           inputs.stackDepth,  inputs.localReview,
                    inputs.localWorktreePath, inputs.reloadToken, inputs.requestableBots,
                    inputs.reviewBot,         inputs.labels,      inputs.availableLabels};
        // Another pull request gets a pane of its own; fresh data of the one shown (its summary read
        // again, its checks pending after a push, the store repainted) is taken in place, so that the
        // conversation keeps its place and its read, and an open popover stays open.
        const bool samePullRequest = paneShown_ && paneShown_->summary.number == key.summary.number &&
                                     paneShown_->summary.url == key.summary.url;
        // Number and URL must both match. Pull request 7 with a new title keeps its pane and goes
        // through `setInputs`; selecting number 8 replaces the pane. If the whole key is equal,
        // neither happens.
        if (!pane_ || !samePullRequest) {
            if (pane_) {
                pane_->hide();
                pane_->deleteLater();
            }
            paneShown_ = std::move(key);
            pane_ = new PullRequestConversationPane(std::move(inputs), paneEnvironment(), contentArea_);
            contentLayout_->addWidget(pane_);
        } else if (paneShown_ != key) {
            paneShown_ = std::move(key);
            pane_->setInputs(std::move(inputs));
        }
        // Started once per opened pull request, not at each redraw. The URL is stored before the
        // start, so a `changed` signal caused by the restoring does not start it again.
        if (restoredURL_ != selected->url) {
            restoredURL_ = selected->url;
            // The summary is copied, because `selected` refers into the model and may change
            // before the operation runs.
            startOnModel([summary = *selected](std::shared_ptr<PullRequestsModel> model) {
                return model->restoreLocalReview(summary);
            });
        }
        break;
    }
    case Content::composer:
    case Content::editor: {
        std::optional<PullRequestSummary> editing;
        if (next == Content::editor)
            editing = selected;
        std::optional<std::int64_t> number;
        if (editing)
            number = editing->number;
        // The same number, or none both times, keeps the form and what was typed in it. A redraw
        // while pull request 7 is edited changes nothing; editing number 8 instead makes a new
        // form.
        if (composer_ && composerEditing_ == number)
            break;
        if (composer_) {
            composer_->hide();
            composer_->deleteLater();
        }
        composerEditing_ = number;
        composer_ = new PullRequestCreateForm(model_, editing, environment_.composer, contentArea_);
        contentLayout_->addWidget(composer_);
        break;
    }
    }
}

// --- The conversation pane -----------------------------------------------------------------------------

std::set<ReviewBot> PullRequestsView::requestableBots(const PullRequestSummary& summary) const {
    std::set<ReviewBot> bots;
    for (auto bot : allReviewBots)
        if (model_->canRequestBotReview(bot, summary))
            bots.insert(bot);
    return bots;
}

// Combines values read from the model now with actions that find the model later. An action run
// after the tab is gone gets a null model from `current` and does nothing.
PullRequestConversationPane::Inputs PullRequestsView::paneInputs(const PullRequestSummary& summary) {
    const auto& model = *model_;
    QPointer<PullRequestsView> self(this);
    // Each action reads the model current when it runs.
    auto current = [self]() -> std::shared_ptr<PullRequestsModel> { return self ? self->model_ : nullptr; };
    const auto& service = arguments_.service;
    PullRequestConversationPane::Inputs inputs{
        .summary = summary,
        .stackDepth = model.stackDepth(summary),
        .service = service,
        .feedback = FeedbackControlOperations::of(service, service.feedbackActions()),
        .worktreePath = model.worktreePath(),
        .github = model.github(),
        .repositoryPath = model.repository().path,
        .store = model.store()};
    auto found = model.localReview(summary);
    if (found) {
        inputs.localReview = found->review;
        inputs.localWorktreePath = found->path;
    }
    // Captures the review and path found at this drawing, so a toggle applies to the review the
    // pane shows. Without a local review it does nothing.
    inputs.onToggleLocalResolved = [current, found](const std::string& id) {
        auto model = current();
        if (model && found)
            model->toggleLocalResolved(id, found->review, found->path);
    };
    inputs.reloadToken = model.conversationRefreshes();
    inputs.onBack = [current] {
        if (auto model = current())
            model->setSelected(std::nullopt);
    };
    inputs.onCopyComments = [current, summary]() -> QCoro::Task<> {
        if (auto model = current()) {
            auto copying = model->copyUnresolvedComments(summary);
            co_await copying;
        }
    };
    auto* links = environment_.row.links;
    // The action has to be a task, though opening a link waits for nothing; the `co_return` makes
    // the lambda a coroutine that ends at once.
    inputs.onOpenChecks = [links, summary]() -> QCoro::Task<> {
        if (links)
            links->open(checksLink(summary));
        co_return;
    };
    // Only the number is captured, since the summary held now is what the refresh is to replace.
    inputs.onResolvedChanged = [current, number = summary.number]() -> QCoro::Task<> {
        if (auto model = current()) {
            auto refreshing = model->refreshSummary(number);
            co_await refreshing;
        }
    };
    // The model takes the count first and the number second. Both are integers, so swapping them
    // would still compile.
    inputs.onThreadsChanged = [current, number = summary.number](int count) {
        if (auto model = current())
            model->updateUnresolved(count, number);
    };
    inputs.onReviewEventsChanged = [current] {
        if (auto model = current())
            model->raiseBotAsks();
    };
    inputs.onEdit = [current] {
        if (auto model = current())
            model->beginEditing();
    };
    // Answers false when the tab is gone, and otherwise passes on the model's own answer.
    inputs.onAskBot = [current, summary](ReviewBot bot) -> QCoro::Task<bool> {
        auto model = current();
        if (!model)
            co_return false;
        auto asking = model->requestBotReview(bot, summary);
        co_return co_await asking;
    };
    // Worked out afresh at each drawing and part of `PaneKey`, so a bot that becomes requestable
    // reaches a pane already open.
    inputs.requestableBots = requestableBots(summary);
    inputs.reviewBot = model.selectedReviewBot(summary);
    inputs.onToggleLabel = [current](std::string label) -> QCoro::Task<> {
        if (auto model = current()) {
            auto toggling = model->toggleLabel(std::move(label));
            co_await toggling;
        }
    };
    inputs.labels = model.selectedLabels();
    inputs.availableLabels = model.availableLabels();
    return inputs;
}

// Works on a copy and fills in only the factories that were left empty, so those supplied by the
// tab's environment win. Without any defaults, empty ones stay empty.
PullRequestConversationPane::Environment PullRequestsView::paneEnvironment() const {
    auto made = environment_.pane;
    const UserDefaults* defaults =
        environment_.defaults ? &environment_.defaults->store() : environment_.model.defaults.get();
    if (!made.makeLabelsMenu && defaults)
        made.makeLabelsMenu = [](PullRequestConversationPane::LabelsMenu menu, QWidget* parent) -> QWidget* {
            LabelsRow::Members members{std::move(menu.picked), std::move(menu.available), menu.isEnabled,
                                       std::move(menu.help), std::move(menu.onToggle)};
            return LabelsRow::menu(members, parent);
        };
    // The chips factory captures the plain pointer, so the defaults have to outlive the panes that
    // use it.
    if (!made.makeLabelChips && defaults)
        made.makeLabelChips = [defaults](std::vector<std::string> labels, QWidget* parent) -> QWidget* {
            return new LabelChips(std::move(labels), *defaults, parent);
        };
    return made;
}

} // namespace corvanta
