/*
 * Builds the pull-request tab's state object and routes changes of its observable fields through
 * one notification path. A setter stores the value, then calls notify, which emits the field's own
 * signal at once and queues a single changed() for the event loop. Most setters go through assign
 * and stay silent on equal values, while the modify and raise methods and a few plain setters skip
 * that comparison. Some setters carry further work: composer fields save the draft, and new
 * worktree items trigger a repaint and a check of the branch facts.
 */
#include "PRFeature/Model/PullRequestsModel.h"

#include <QMetaObject>

namespace corvanta {

// The model has no field for `service`: it is only handed to boundOperations and wireStack. Both
// run on the constructed object because they are members that rely on the fields the constructor
// fills.
std::shared_ptr<PullRequestsModel>
PullRequestsModel::make(Repository repository, std::optional<std::string> branch,
                        std::optional<std::string> worktreePath, std::optional<std::string> defaultBranch,
                        std::vector<WorktreeItem> items, GitHubClient github, SessionService service,
                        MetadataStore store, Environment environment) {
    // Not make_shared: the constructor is private, so that every model is shared and its tasks can hold it.
    std::shared_ptr<PullRequestsModel> model(new PullRequestsModel(
        std::move(repository), std::move(branch), std::move(worktreePath), std::move(defaultBranch),
        std::move(items), std::move(github), std::move(store), std::move(environment)));
    model->operations_ = model->boundOperations(service);
    // Set before the listing is painted, because listedBranch falls back on the checked-out branch
    // when no stack branch is chosen.
    model->currentBranch_ = model->branch_;
    model->wireStack(service);
    model->paintCachedListing();
    // Nobody can observe the model before it is returned: building it signals nothing.
    model->built_ = true;
    return model;
}

// pullRequests_ is built from the members github_ and store_, since the parameters have already
// been moved from. This relies on the header declaring both fields before pullRequests_: members
// are initialised in declaration order, whatever the order written here.
PullRequestsModel::PullRequestsModel(Repository repository, std::optional<std::string> branch,
                                     std::optional<std::string> worktreePath,
                                     std::optional<std::string> defaultBranch,
                                     std::vector<WorktreeItem> items, GitHubClient github,
                                     MetadataStore store, Environment environment)
    : repository_(std::move(repository)), branch_(std::move(branch)), worktreePath_(std::move(worktreePath)),
      defaultBranch_(std::move(defaultBranch)), github_(std::move(github)), store_(std::move(store)),
      pullRequests_(github_, store_), environment_(std::move(environment)), items_(std::move(items)) {
    // A caller may leave the defaults null; the model then gets an instance of its own, so the
    // pointer is set once construction ends.
    if (!environment_.defaults)
        environment_.defaults = std::make_shared<InMemoryUserDefaults>();
}

PullRequestsModel::~PullRequestsModel() = default;

// Three setters that change three fields in one turn give three field signals and one changed().
// Directly connected slots run inside the setter, after the new value is stored. If such a slot
// changes another field, the nested call queues changed() and the outer call then finds
// changePending_ already set.
void PullRequestsModel::notify(Signal signal) {
    if (!built_)
        return;
    emit(this->*signal)();
    if (changePending_)
        return;
    changePending_ = true;
    // Queued on this object: dropped, not delivered, when the model is gone first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, so that a slot of changed() that alters the model queues
            // another round. Cleared afterwards, that alteration would find the flag still set and
            // never be followed by a changed().
            changePending_ = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

// --- Listing --------------------------------------------------------------------------------------

void PullRequestsModel::setScope(PullRequestScope value) {
    assign(scope_, value, &PullRequestsModel::scopeChanged);
}
void PullRequestsModel::setSummaries(std::vector<PullRequestSummary> value) {
    assign(summaries_, std::move(value), &PullRequestsModel::summariesChanged);
}
// The callback edits the stored vector itself. If it throws, the edits made so far stay and no
// signal follows.
void PullRequestsModel::modifySummaries(const std::function<void(std::vector<PullRequestSummary>&)>& change) {
    change(summaries_);
    notify(&PullRequestsModel::summariesChanged);
}
void PullRequestsModel::setIsLoading(bool value) {
    assign(isLoading_, value, &PullRequestsModel::isLoadingChanged);
}
void PullRequestsModel::setHasLoaded(bool value) {
    assign(hasLoaded_, value, &PullRequestsModel::hasLoadedChanged);
}
// hasMore weighs this against the length of the shown listing: with 100 asked for, 100 shown may
// mean more, 99 does not.
void PullRequestsModel::setFetchedLimit(std::int64_t value) {
    assign(fetchedLimit_, value, &PullRequestsModel::fetchedLimitChanged);
}
void PullRequestsModel::setListingFailure(std::optional<std::string> value) {
    assign(listingFailure_, std::move(value), &PullRequestsModel::listingFailureChanged);
}
void PullRequestsModel::setPage(std::int64_t value) {
    assign(page_, value, &PullRequestsModel::pageChanged);
}
void PullRequestsModel::setItems(std::vector<WorktreeItem> value) {
    // Copied before assign overwrites items_; otherwise reverifyBranchFacts would have no earlier
    // state to compare with.
    auto previous = items_;
    assign(items_, std::move(value), &PullRequestsModel::itemsChanged);
    repaintFromCache();
    reverifyBranchFacts(previous);
}
void PullRequestsModel::setHasMergeQueue(bool value) {
    assign(hasMergeQueue_, value, &PullRequestsModel::hasMergeQueueChanged);
}
void PullRequestsModel::setAcceptsDefaultPushes(bool value) {
    assign(acceptsDefaultPushes_, value, &PullRequestsModel::acceptsDefaultPushesChanged);
}

// --- Selection ------------------------------------------------------------------------------------

void PullRequestsModel::setSelected(std::optional<PullRequestSummary> value) {
    assign(selected_, std::move(value), &PullRequestsModel::selectedChanged);
}
// The callback receives the optional itself, which is empty when nothing is selected, so it must
// check before dereferencing.
void PullRequestsModel::modifySelected(
    const std::function<void(std::optional<PullRequestSummary>&)>& change) {
    change(selected_);
    notify(&PullRequestsModel::selectedChanged);
}
void PullRequestsModel::setSelectedLabels(std::vector<std::string> value) {
    assign(selectedLabels_, std::move(value), &PullRequestsModel::selectedLabelsChanged);
}
void PullRequestsModel::setAvailableLabels(std::vector<std::string> value) {
    assign(availableLabels_, std::move(value), &PullRequestsModel::availableLabelsChanged);
}
void PullRequestsModel::setConversationRefreshes(std::int64_t value) {
    assign(conversationRefreshes_, value, &PullRequestsModel::conversationRefreshesChanged);
}
// Each raise changes the number, so an observer that compares it with the last one seen notices a
// repeated request too.
void PullRequestsModel::raiseConversationRefreshes() {
    ++conversationRefreshes_;
    notify(&PullRequestsModel::conversationRefreshesChanged);
}
void PullRequestsModel::setBotAsks(std::int64_t value) {
    assign(botAsks_, value, &PullRequestsModel::botAsksChanged);
}
void PullRequestsModel::raiseBotAsks() {
    ++botAsks_;
    notify(&PullRequestsModel::botAsksChanged);
}

// --- Composer -------------------------------------------------------------------------------------

void PullRequestsModel::setPrTitle(std::string value) {
    assign(prTitle_, std::move(value), &PullRequestsModel::prTitleChanged);
    // saveDraft takes no argument and reads the composer's fields, so it has to follow the
    // assignment; before it, the previous title would be saved.
    saveDraft();
}
void PullRequestsModel::setPrBody(std::string value) {
    assign(prBody_, std::move(value), &PullRequestsModel::prBodyChanged);
    saveDraft();
}
void PullRequestsModel::setPrTemplate(std::string value) {
    assign(prTemplate_, std::move(value), &PullRequestsModel::prTemplateChanged);
    saveDraft();
}
void PullRequestsModel::setPrLabels(std::vector<std::string> value) {
    assign(prLabels_, std::move(value), &PullRequestsModel::prLabelsChanged);
    saveDraft();
}
void PullRequestsModel::setPrIsDraft(bool value) {
    assign(prIsDraft_, value, &PullRequestsModel::prIsDraftChanged);
    saveDraft();
}
void PullRequestsModel::setHasTemplate(bool value) {
    assign(hasTemplate_, value, &PullRequestsModel::hasTemplateChanged);
}
void PullRequestsModel::setOriginalTemplate(std::string value) {
    assign(originalTemplate_, std::move(value), &PullRequestsModel::originalTemplateChanged);
}
// Set this around filling the fields from a stored draft. Otherwise assigning the title would
// already save a draft whose body is not filled in yet.
void PullRequestsModel::setLoadingDraft(bool value) {
    assign(loadingDraft_, value, &PullRequestsModel::loadingDraftChanged);
}
void PullRequestsModel::setIsOpening(bool value) {
    assign(isOpening_, value, &PullRequestsModel::isOpeningChanged);
}
// The number is part of the draft key while editing, so set it before the fields are filled;
// otherwise their saves land under the branch's own draft.
void PullRequestsModel::setEditingNumber(std::optional<std::int64_t> value) {
    assign(editingNumber_, value, &PullRequestsModel::editingNumberChanged);
}
void PullRequestsModel::setEditingSplitsTemplate(bool value) {
    assign(editingSplitsTemplate_, value, &PullRequestsModel::editingSplitsTemplateChanged);
}

// --- Branch facts ---------------------------------------------------------------------------------

void PullRequestsModel::setCurrentBranch(std::optional<std::string> value) {
    assign(currentBranch_, std::move(value), &PullRequestsModel::currentBranchChanged);
}
void PullRequestsModel::setRebaseNeed(RebaseNeed value) {
    assign(rebaseNeed_, value, &PullRequestsModel::rebaseNeedChanged);
}
void PullRequestsModel::setCommitsAboveBase(std::int64_t value) {
    assign(commitsAboveBase_, value, &PullRequestsModel::commitsAboveBaseChanged);
}
void PullRequestsModel::setTipSignature(TipSignature value) {
    assign(tipSignature_, value, &PullRequestsModel::tipSignatureChanged);
}
void PullRequestsModel::setPushedTip(std::optional<PushedTip> value) {
    assign(pushedTip_, std::move(value), &PullRequestsModel::pushedTipChanged);
}
// Bypasses assign because a second push of the same branch yields an equal Finished, which would
// otherwise go unannounced.
void PullRequestsModel::setFinished(std::optional<Finished> value) {
    finished_ = std::move(value);
    notify(&PullRequestsModel::finishedChanged);
}
void PullRequestsModel::setIsBranchActionRunning(bool value) {
    assign(isBranchActionRunning_, value, &PullRequestsModel::isBranchActionRunningChanged);
}

// --- Stack, status and operations -------------------------------------------------------------------

void PullRequestsModel::setStacking(StackWork value) {
    stacking_ = std::move(value);
    notify(&PullRequestsModel::stackingChanged);
}
void PullRequestsModel::modifyStacking(const std::function<void(StackWork&)>& change) {
    change(stacking_);
    notify(&PullRequestsModel::stackingChanged);
}
// The same text set twice in a row signals once; clearing it to none in between makes it signal
// again.
void PullRequestsModel::setStatus(std::optional<std::string> value) {
    assign(status_, std::move(value), &PullRequestsModel::statusChanged);
}
void PullRequestsModel::setOperations(Operations value) {
    operations_ = std::move(value);
    notify(&PullRequestsModel::operationsChanged);
}
// Replaces single operations and leaves the others as they were bound, whereas setOperations swaps
// the whole set.
void PullRequestsModel::modifyOperations(const std::function<void(Operations&)>& change) {
    change(operations_);
    notify(&PullRequestsModel::operationsChanged);
}

} // namespace corvanta
