/*
 * Builds the review screen as a column of slots and keeps what they show in step with the
 * worktree's two models and with counters in the user defaults. The constructor makes the models
 * and the column; the first show event starts a background read of the branch stack, which ends in
 * show(), where a branch is selected and the model reloaded. Model signals then refresh the parts
 * they affect. Switching worktree replaces the models, and a generation number makes stack reads
 * begun for the previous worktree drop their result. Parts that refer to the old model must be
 * deleted before it is released.
 */
#include "ReviewFeature/Review/ReviewView.h"

#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaDomain/Repositories/StackSelection.h"
#include "CorvantaUI/Controls/BranchStackStrip.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Diff/ReviewFindBar.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewStore.h"

#include <QFrame>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// Each slot gets a layout here because the code that fills and empties it uses layout() without a
// null check. Zero margins let the parts sit flush against each other.
QWidget* makeSlot(const char* name, QWidget* parent) {
    auto* slot = new QWidget(parent);
    slot->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return slot;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Removes and deletes what a slot holds.
void emptySlot(QWidget* slot) {
    // takeAt() hands over the layout item but not its widget, so the two are deleted separately;
    // it returns null once the layout is empty, which ends the loop.
    auto* column = slot->layout();
    while (auto* item = column->takeAt(0)) {
        if (auto* widget = item->widget())
            delete widget;
        delete item;
    }
}

// Both pointers are taken by value so that they live in the coroutine's frame: the reload can
// finish after the view has let go of the model.
QCoro::Task<> reloading(std::shared_ptr<ReviewModel> model, std::shared_ptr<std::atomic<int>> running) {
    ReviewView::TaskMark mark(std::move(running));
    auto reload = model->reload();
    co_await reload;
}

// The GitHub conversations of the worktree's open pull request; every failure gives none.
std::vector<ReviewThread> openPullRequestThreads(const GitClient& git, const PullRequestStore& pullRequests,
                                                 const Worktree& worktree) {
    // The branch git reports goes before the one recorded in the worktree, which is used only when
    // git gives none.
    auto branch = git.currentBranch(worktree.path).value_or(worktree.branch);
    std::vector<PullRequestSummary> listing;
    try {
        listing =
            pullRequests.listing(worktree.repositoryPath, GitHubClient::ListScope::branch(branch), 10, 60);
    } catch (...) {
        return {};
    }
    // Takes the first open entry; when the branch has only closed or merged pull requests the
    // result is empty.
    auto open = std::find_if(listing.begin(), listing.end(),
                             [](const PullRequestSummary& summary) { return summary.state == "OPEN"; });
    if (open == listing.end())
        return {};
    PullRequestConversation conversation;
    try {
        conversation = pullRequests.conversation(worktree.repositoryPath, open->number, std::nullopt, 60);
    } catch (...) {
        return {};
    }
    // This is not a failure of the fetch: the threads are still returned, and only the fallback is
    // logged.
    if (conversation.graphQLFailure)
        PerformanceLog::recordMessage("Conversations fell back to REST (no resolve buttons): " +
                                          *conversation.graphQLFailure,
                                      false, PerformanceLog::isEnabled());
    return conversation.threads;
}

} // namespace

// `worktreePath_` has to be initialised before `worktree_` moves from the argument, and members
// are initialised in the order the class declares them, so that order must stay. In the body,
// attachModels comes last because it draws at once into the slots, from both models.
ReviewView::ReviewView(Worktree worktree, Collaborators collaborators, QWidget* parent)
    : QWidget(parent), worktreePath_(worktree.path), worktree_(std::move(worktree)),
      collaborators_(std::move(collaborators)) {
    model_ = makeModel();
    localReview_ = &makeLocalReview();
    buildColumn();
    watchCounters();
    attachModels();
}

ReviewView::~ReviewView() {
    // The parts hold the model by reference: they go before it does.
    for (auto* slot : {stackSlot_, findSlot_, diffSlot_, footerSlot_})
        emptySlot(slot);
}

UserDefaults& ReviewView::defaults() const {
    return collaborators_.defaults->store();
}

// The requests arrive as numbers in the defaults; watchCounters reacts to a change of the number.
std::int64_t ReviewView::counter(const char* key) const {
    return defaults().integer(key);
}

std::int64_t ReviewView::automationGeneration() const {
    return counter(automationGenerationKey);
}
std::int64_t ReviewView::commitRequest() const {
    return counter(commitRequestKey);
}
std::int64_t ReviewView::findRequest() const {
    return counter(findRequestKey);
}
std::int64_t ReviewView::findNextRequest() const {
    return counter(findNextRequestKey);
}
std::int64_t ReviewView::findPreviousRequest() const {
    return counter(findPreviousRequestKey);
}

// Busy means the local review runs or a fix prompt is being prepared. The list, the footer and the
// stack strip are disabled meanwhile, and commit requests are dropped.
bool ReviewView::isBusy() const {
    return localReview_ && (localReview_->isRunning() || localReview_->isPreparing());
}

void ReviewView::setShowsLocalReview(bool value) {
    if (showsLocalReview_ == value)
        return;
    showsLocalReview_ = value;
    emit changed();
}

// Returning early on an unchanged value spares a redraw and keeps listeners that set the value in
// response to changed() from looping.
void ReviewView::setCollapsedAll(bool value) {
    if (collapsedAll_ == value)
        return;
    collapsedAll_ = value;
    refreshDiffList();
    emit changed();
}

void ReviewView::setCollapseOverrides(CollapseOverrides value) {
    if (collapseOverrides_ == value)
        return;
    collapseOverrides_ = std::move(value);
    refreshDiffList();
    emit changed();
}

void ReviewView::setShowsFind(bool value) {
    if (showsFind_ == value)
        return;
    showsFind_ = value;
    refreshFindBar();
    emit changed();
}

// --- The models -------------------------------------------------------------------------------------

std::shared_ptr<ReviewModel> ReviewView::makeModel() const {
    const auto& service = collaborators_.service;
    auto pullRequests = service.branchOperations().pullRequestReads();
    // Each operation holds its own copies: it runs on a worker, and may outlive the view.
    ReviewModel::BaseRefProvider baseRef = [service, worktree = worktree_] {
        return service.reviewBase(worktree);
    };
    // Without an on-device model there is nothing to draft with, and the footer says so.
    ReviewModel::DraftMessage draft;
    if (service.summariser.isAvailable())
        draft = [service, path = worktree_.path] {
            return service.branchOperations().draftCommitMessage(path);
        };
    ReviewModel::FetchThreads fetch = [git = collaborators_.git, pullRequests, worktree = worktree_] {
        return openPullRequestThreads(git, pullRequests, worktree);
    };
    ReviewModel::SetThreadResolved resolve =
        [github = collaborators_.github, repository = worktree_.repositoryPath](
            const std::string& id, bool resolved) { github.setThreadResolved(repository, id, resolved); };
    auto made = std::make_shared<ReviewModel>(
        worktree_.path, worktree_.repositoryName, collaborators_.git, std::move(baseRef), std::move(draft),
        std::move(fetch), std::move(resolve),
        ReviewModel::Environment{&defaults(), collaborators_.errorLog, collaborators_.serviceStatus});
    // The remembered scope is applied before attachModels connects to the model, so restoring it
    // causes no refresh here.
    auto remembered = ReviewModel::rememberedScope(worktree_.path, defaults());
    if (made->scope() != remembered)
        made->setScope(remembered);
    made->configureResolveOnPush(worktree_, collaborators_.git, pullRequests);
    return made;
}

// The store hands out a reference and the view keeps a plain pointer to it, so the view must not
// delete this model.
LocalReviewModel& ReviewView::makeLocalReview() const {
    return collaborators_.localReviews->model(worktree_.path);
}

// --- The column -------------------------------------------------------------------------------------

void ReviewView::buildColumn() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbarSlot_ = makeSlot("reviewToolbarSlot", this);
    stackSlot_ = makeSlot("reviewStackSlot", this);
    findSlot_ = makeSlot("reviewFindSlot", this);
    statusSlot_ = makeSlot("reviewStatusSlot", this);
    diffSlot_ = makeSlot("reviewDiffSlot", this);
    footerSlot_ = makeSlot("reviewFooterSlot", this);
    column->addWidget(toolbarSlot_);
    column->addWidget(stackSlot_);
    column->addWidget(findSlot_);
    column->addWidget(statusSlot_);
    // Only the diff slot stretches; the others keep the height their contents ask for.
    column->addWidget(diffSlot_, 1);
    column->addWidget(footerSlot_);
    stackSlot_->hide();
    findSlot_->hide();
}

// The strip is made anew each time rather than updated, so it always matches the current stack and
// selected branch. Without a stack the slot is left empty and hidden.
void ReviewView::refreshStackStrip() {
    emptySlot(stackSlot_);
    stackStrip_ = nullptr;
    stackSlot_->setVisible(stack_.isStacked());
    if (!stack_.isStacked())
        return;
    QPointer<ReviewView> self(this);
    stackStrip_ = new BranchStackStrip(
        stack_, selectedBranch_, [](const std::string&) { return true; },
        [self](const std::string& branch) {
            if (self)
                self->show(branch);
        },
        defaults(), stackSlot_);
    stackStrip_->followFonts(*collaborators_.defaults);
    // A strip made while a review is running would otherwise stay enabled, since attachModels only
    // adjusts it when the busy state changes.
    stackStrip_->setEnabled(!isBusy());
    stackSlot_->layout()->addWidget(stackStrip_);
    stackSlot_->layout()->addWidget(divider(stackSlot_));
}

void ReviewView::refreshFindBar() {
    // Hiding deletes the bar, showing creates it if there is none, and an existing bar is only
    // given the model's current query, targets and position.
    findSlot_->setVisible(showsFind_);
    if (!showsFind_) {
        emptySlot(findSlot_);
        findBar_ = nullptr;
        return;
    }
    if (!findBar_) {
        QPointer<ReviewView> self(this);
        ReviewFindBar::Actions actions;
        actions.setQuery = [self](const std::string& query) {
            if (self)
                self->model().setFindQuery(query);
        };
        actions.moveFind = [self](int step) {
            if (self)
                self->model().moveFind(step);
        };
        actions.onClose = [self] {
            if (!self)
                return;
            self->setShowsFind(false);
            self->model().setFindQuery("");
        };
        findBar_ = new ReviewFindBar(std::move(actions), InterfaceStyle(defaults()).font(TextStyle::callout),
                                     findSlot_);
        findSlot_->layout()->addWidget(findBar_);
        findSlot_->layout()->addWidget(divider(findSlot_));
    }
    const auto& model = *model_;
    DiffFindState state{model.findQuery(), {}, model.currentFind()};
    for (const auto& target : model.findTargets())
        state.targets.push_back({target.file, target.hunk});
    findBar_->showState(state);
    findBar_->setFocusRequest(findRequest());
}

// --- Reactions --------------------------------------------------------------------------------------

void ReviewView::watchCounters() {
    auto& observed = *collaborators_.defaults;
    // With the bar already open, the new count is passed on to it and setShowsFind(true) changes
    // nothing. With the bar closed, setShowsFind builds it, and refreshFindBar passes the count.
    observed.onChange(findRequestKey, this, [this] {
        if (showsFind_ && findBar_)
            findBar_->setFocusRequest(findRequest());
        setShowsFind(true);
    });
    // `model_` is looked up when the counter changes, so after a change of worktree the same
    // handler moves through the new model's matches.
    observed.onChange(findNextRequestKey, this, [this] { model_->moveFind(1); });
    observed.onChange(findPreviousRequestKey, this, [this] { model_->moveFind(-1); });
    observed.onChange(commitRequestKey, this, [this] {
        if (isBusy())
            return; // dropped, not queued: the footer is disabled for the same reason
        handleCommitRequest();
    });
    observed.onChange(automationGenerationKey, this, [this] { reactToAutomationGeneration(); });
}

void ReviewView::reactToAutomationGeneration() {
    // The automation state is left alone during a review, but the conversations below are fetched
    // either way.
    if (!isBusy())
        localReview_->refreshAutomation();
    auto model = model_;
    // The lambda captures nothing and gets its values as parameters, because captures would die
    // with the temporary closure at the end of this statement, while parameters are kept in the
    // coroutine's frame across the wait.
    [](std::shared_ptr<ReviewModel> model, std::shared_ptr<std::atomic<int>> running) -> QCoro::Task<> {
        TaskMark mark(std::move(running));
        auto fetching = offMainThread(
            [fetch = model->fetchThreads()] { return fetch ? fetch() : std::vector<ReviewThread>{}; });
        std::vector<ReviewThread> threads;
        try {
            threads = co_await fetching;
        } catch (...) {
            co_return; // the operation is built never to fail
        }
        // The threads go to the model they were fetched for, even if the view has moved on to
        // another worktree by now.
        model->setThreads(std::move(threads));
    }(model, running_);
}

void ReviewView::reactToModelFiles() {
    localReview_->update(model_->files());
}

void ReviewView::reactToLocalReview() {
    localReview_->update(model_->files());
    UtilityTabTarget::pullRequestCacheChanged(defaults());
}

void ReviewView::attachModels() {
    // The previous worktree's local review belongs to the store and may go on changing, so its
    // connection has to be cut or it would still refresh this view.
    for (const auto& connection : modelConnections_)
        disconnect(connection);
    modelConnections_.clear();
    modelConnections_.push_back(
        connect(model_.get(), &ReviewModel::changed, this, [this](ReviewModel::Field field) {
            using Field = ReviewModel::Field;
            // The local review gets the new files before the list is refreshed, because the choice
            // between the list and "No changes" also looks at its findings.
            if (field == Field::files)
                reactToModelFiles();
            if (field == Field::findQuery || field == Field::findTargets || field == Field::currentFind)
                if (findBar_)
                    refreshFindBar();
            if (field == Field::hasLoaded || field == Field::isRepositoryAvailable || field == Field::files ||
                field == Field::threads || field == Field::selections || field == Field::scope ||
                field == Field::stackTarget || field == Field::commitTarget)
                refreshDiffList();
            if (field == Field::isRepositoryAvailable)
                refreshFooter();
            emit changed();
        }));
    modelConnections_.push_back(
        connect(localReview_, &LocalReviewModel::changed, this, [this](LocalReviewModel::Field field) {
            using Field = LocalReviewModel::Field;
            if (field == Field::review)
                reactToLocalReview();
            if (field == Field::review || field == Field::isRunning || field == Field::isPreparing)
                refreshDiffList();
            if (field == Field::isRunning || field == Field::isPreparing) {
                if (stackStrip_)
                    stackStrip_->setEnabled(!isBusy());
                refreshFooter();
            }
            emit changed();
        }));
    // The signals report only later changes, so the current state has to be drawn once by hand.
    refreshDiffList();
    refreshFooter();
    if (findBar_)
        refreshFindBar();
}

// --- The worktree task ------------------------------------------------------------------------------

void ReviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

// Every show event leads here, also after the view was merely hidden, but the stack is read on the
// first one only.
void ReviewView::start() {
    if (started_)
        return;
    started_ = true;
    runWorktreeTask(worktreeGeneration_);
}

void ReviewView::setWorktree(Worktree worktree) {
    // The same path means the same models, so only the stored description is replaced, and the
    // parts and a running stack read carry on.
    if (worktree.path == worktreePath_) {
        worktree_ = std::move(worktree);
        return;
    }
    // Raised before anything else changes, so that a stack read in progress is recognised as
    // outdated: one started at generation 3 finds 4 when it resumes and stops.
    ++worktreeGeneration_;
    worktreePath_ = worktree.path;
    worktree_ = std::move(worktree);
    // The parts built on the old model go first: they hold it by reference.
    emptySlot(diffSlot_);
    emptySlot(footerSlot_);
    if (findBar_)
        findBar_->hide();
    model_ = makeModel();
    localReview_ = &makeLocalReview();
    showsLocalReview_ = false;
    // refreshFindBar keeps an existing bar, so the old one is removed first; the new one is then
    // filled from the new model.
    if (findBar_) {
        emptySlot(findSlot_);
        findBar_ = nullptr;
        refreshFindBar();
    }
    attachModels();
    emit modelsReplaced();
    emit changed();
    // A view that has not been shown yet leaves the read to start(), which will use the worktree
    // set by then.
    if (started_)
        runWorktreeTask(worktreeGeneration_);
}

QCoro::Task<> ReviewView::runWorktreeTask(std::uint64_t generation) {
    TaskMark mark(running_);
    QPointer<ReviewView> self(this);
    worktreeTaskRunning_ = true;
    auto reading = offMainThread([service = collaborators_.service, worktree = worktree_] {
        return service.stack(service.stackReading(worktree));
    });
    BranchStack stack;
    try {
        stack = co_await reading;
    } catch (...) {
        // A stack that cannot be read reviews the worktree on its own.
    }
    // `self` is tested first because reading the generation needs a living view. An outdated run
    // leaves `worktreeTaskRunning_` set, since the newer run is the one that clears it.
    if (!self || generation != worktreeGeneration_)
        co_return;
    stack_ = std::move(stack);
    auto remembered = StackSelection::branch(defaults(), worktreePath_);
    worktreeTaskRunning_ = false;
    // The remembered branch may have left the stack since it was chosen; the checked-out branch
    // then takes its place.
    if (remembered &&
        std::find(stack_.branches.begin(), stack_.branches.end(), *remembered) != stack_.branches.end())
        show(*remembered);
    else
        show(stack_.checkedOut);
}

// Selects a branch, stores the choice for this worktree and reloads the model for it.
void ReviewView::show(const std::string& branch) {
    selectedBranch_ = branch;
    StackSelection::remember(defaults(), branch, worktreePath_);
    model_->setCommitTarget(std::nullopt);
    // For a branch B stacked on A the target becomes {A, B}. The checked-out branch, or one whose
    // parent the stack does not know, leaves it empty, which also clears the target of an earlier
    // selection.
    std::optional<ReviewModel::StackTarget> target;
    if (branch != stack_.checkedOut)
        if (auto parent = stack_.parent(branch))
            target = ReviewModel::StackTarget{*parent, branch};
    model_->setStackTarget(target);
    refreshStackStrip();
    emit changed();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The targets must be set before this line, or the reload could read the previous
    // selection.
    reloading(model_, running_);
}

} // namespace corvanta
