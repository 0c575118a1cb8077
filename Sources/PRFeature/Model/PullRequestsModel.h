#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "PRFeature/Model/BranchOutcome.h"
#include "PRFeature/Model/MergeButton.h"
#include "PRFeature/Model/PullRequestScope.h"
#include "PRFeature/Model/PullRequestsEnvironment.h"
#include "PRFeature/Model/PullRequestsOperations.h"
#include "PRFeature/Model/RunningBranchActions.h"
#include "PRFeature/Model/StackWork.h"

#include <QCoroTask>
#endif
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QClipboard;

namespace corvanta {

// The whole state of the pull-request tab for one worktree (or a repository's main checkout): what is
// listed and selected, the composer, the listed branch's facts, its stack and the busy flags. Main
// thread only, always owned through a std::shared_ptr (`make`): every task the model starts holds it,
// so an operation started on a model that the tab has since replaced runs to its end.
//
// Each observable member has its own signal, and every change of any of them also raises one
// `changed()` on the next turn of the event loop, however many members changed meanwhile. An
// assignment of a value equal to the stored one signals nothing, except for `finished`, `stacking`
// and the operations, which signal on every assignment; changing part of a member in place
// (`modify…`, `raise…`) always signals. The composer fields save the branch's draft, and `items`
// repaints from the store and re-verifies the branch facts, on every assignment, equal or not.
class PullRequestsModel : public QObject, public std::enable_shared_from_this<PullRequestsModel> {
    Q_OBJECT
public:
    using Operations = PullRequestsOperations;
    using Environment = PullRequestsEnvironment;
    using RebaseNeed = BranchOperations::RebaseNeed;

    enum class TipSignature { unread, unsigned_, signed_ };
    struct PushedTip {
        std::string branch;
        std::string commit; // full hash
        bool operator==(const PushedTip&) const = default;
    };
    // The outcomes of the last finished branch action, and the branch it concerned.
    struct Finished {
        std::set<BranchOutcome> outcomes;
        std::string branch;
        bool operator==(const Finished&) const = default;
    };

    // The one listing size the tab asks for: four pages of the list, which pages through what one
    // listing holds. A branch's own listing is shorter, as GitHub is asked for it by the page of ten.
    static constexpr int listingLimit = 100;
    // Refresh intervals, in seconds, that the bound operations ask the store for.
    static constexpr double selectedListingInterval = 60;
    static constexpr double otherListingInterval = 300;
    static constexpr double summaryInterval = 60;
    static constexpr double conversationInterval = 60;
    static constexpr double mergeQueueInterval = 86400;
    static constexpr double labelsInterval = 86400;
    static constexpr double queuedNumbersInterval = 60;

    // Builds the model: initial values, the fixed members, the store over `github` and `store`, the
    // operations bound to the services, `currentBranch` from `branch`, the stack operations, and the
    // stored listing painted. Starts no task and fetches nothing.
    static std::shared_ptr<PullRequestsModel>
    make(Repository repository, std::optional<std::string> branch, std::optional<std::string> worktreePath,
         std::optional<std::string> defaultBranch, std::vector<WorktreeItem> items, GitHubClient github,
         SessionService service, MetadataStore store, Environment environment);
    ~PullRequestsModel() override;

    // --- Fixed members ------------------------------------------------------------------------------
    const Repository& repository() const { return repository_; }
    const std::optional<std::string>& branch() const { return branch_; }
    const std::optional<std::string>& worktreePath() const { return worktreePath_; }
    const std::optional<std::string>& defaultBranch() const { return defaultBranch_; }
    const GitHubClient& github() const { return github_; }
    const PullRequestStore& pullRequests() const { return pullRequests_; }
    const MetadataStore& store() const { return store_; }
    const Environment& environment() const { return environment_; }

    // --- Listing ------------------------------------------------------------------------------------
    PullRequestScope scope() const { return scope_; }
    void setScope(PullRequestScope value);
    const std::vector<PullRequestSummary>& summaries() const { return summaries_; }
    void setSummaries(std::vector<PullRequestSummary> value);
    void modifySummaries(const std::function<void(std::vector<PullRequestSummary>&)>& change);
    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool value);
    bool hasLoaded() const { return hasLoaded_; }
    void setHasLoaded(bool value);
    std::int64_t fetchedLimit() const { return fetchedLimit_; }
    void setFetchedLimit(std::int64_t value);
    // Why the last listing could not be had; none once one is read.
    const std::optional<std::string>& listingFailure() const { return listingFailure_; }
    void setListingFailure(std::optional<std::string> value);
    std::int64_t page() const { return page_; }
    void setPage(std::int64_t value);
    const std::vector<WorktreeItem>& items() const { return items_; }
    // Then repaints from the store and re-verifies the branch facts against the previous items.
    void setItems(std::vector<WorktreeItem> value);
    bool hasMergeQueue() const { return hasMergeQueue_; }
    void setHasMergeQueue(bool value);
    bool acceptsDefaultPushes() const { return acceptsDefaultPushes_; }
    void setAcceptsDefaultPushes(bool value);

    // --- Selection ----------------------------------------------------------------------------------
    const std::optional<PullRequestSummary>& selected() const { return selected_; }
    void setSelected(std::optional<PullRequestSummary> value);
    void modifySelected(const std::function<void(std::optional<PullRequestSummary>&)>& change);
    const std::vector<std::string>& selectedLabels() const { return selectedLabels_; }
    void setSelectedLabels(std::vector<std::string> value);
    const std::vector<std::string>& availableLabels() const { return availableLabels_; }
    void setAvailableLabels(std::vector<std::string> value);
    std::int64_t conversationRefreshes() const { return conversationRefreshes_; }
    void setConversationRefreshes(std::int64_t value);
    void raiseConversationRefreshes();
    std::int64_t botAsks() const { return botAsks_; }
    void setBotAsks(std::int64_t value);
    void raiseBotAsks();

    // --- Composer -----------------------------------------------------------------------------------
    // The five draft fields save the listed branch's draft after every assignment (not while
    // `loadingDraft`).
    const std::string& prTitle() const { return prTitle_; }
    void setPrTitle(std::string value);
    const std::string& prBody() const { return prBody_; }
    void setPrBody(std::string value);
    const std::string& prTemplate() const { return prTemplate_; }
    void setPrTemplate(std::string value);
    const std::vector<std::string>& prLabels() const { return prLabels_; }
    void setPrLabels(std::vector<std::string> value);
    bool prIsDraft() const { return prIsDraft_; }
    void setPrIsDraft(bool value);
    bool hasTemplate() const { return hasTemplate_; }
    void setHasTemplate(bool value);
    const std::string& originalTemplate() const { return originalTemplate_; }
    void setOriginalTemplate(std::string value);
    bool loadingDraft() const { return loadingDraft_; }
    void setLoadingDraft(bool value);
    bool isOpening() const { return isOpening_; }
    void setIsOpening(bool value);
    const std::optional<std::int64_t>& editingNumber() const { return editingNumber_; }
    void setEditingNumber(std::optional<std::int64_t> value);
    bool editingSplitsTemplate() const { return editingSplitsTemplate_; }
    void setEditingSplitsTemplate(bool value);

    // --- Branch facts -------------------------------------------------------------------------------
    const std::optional<std::string>& currentBranch() const { return currentBranch_; }
    void setCurrentBranch(std::optional<std::string> value);
    RebaseNeed rebaseNeed() const { return rebaseNeed_; }
    void setRebaseNeed(RebaseNeed value);
    std::int64_t commitsAboveBase() const { return commitsAboveBase_; }
    void setCommitsAboveBase(std::int64_t value);
    TipSignature tipSignature() const { return tipSignature_; }
    void setTipSignature(TipSignature value);
    const std::optional<PushedTip>& pushedTip() const { return pushedTip_; }
    void setPushedTip(std::optional<PushedTip> value);
    const std::optional<Finished>& finished() const { return finished_; }
    // Signals on every assignment.
    void setFinished(std::optional<Finished> value);
    bool isBranchActionRunning() const { return isBranchActionRunning_; }
    void setIsBranchActionRunning(bool value);

    // --- Stack and status ---------------------------------------------------------------------------
    const StackWork& stacking() const { return stacking_; }
    // Signals on every assignment.
    void setStacking(StackWork value);
    void modifyStacking(const std::function<void(StackWork&)>& change);
    const std::optional<std::string>& status() const { return status_; }
    void setStatus(std::optional<std::string> value);

    // --- Injected operations ------------------------------------------------------------------------
    const Operations& operations() const { return operations_; }
    // Signal on every assignment.
    void setOperations(Operations value);
    void modifyOperations(const std::function<void(Operations&)>& change);

    // --- Binding ------------------------------------------------------------------------------------
    // The 29 operations over the services, capturing copies of the repository path, the worktree path,
    // the default branch, the GitHub client, the store and the session service, as each needs them.
    Operations boundOperations(const SessionService& service) const;
    // The listing interval: 60 s while the sidebar's selected worktree ("selectedWorktreePath") is this
    // tab's worktree (both absent counts as the same), 300 s otherwise; read at every call.
    static double listingInterval(const UserDefaults& defaults,
                                  const std::optional<std::string>& worktreePath);
    // The template under the directory on disk, else the first template file git has committed there.
    static std::optional<std::string> findTemplate(const std::string& directory, const GitClient& git);
    // Readies a draft, else dequeues, else turns automerge off, else merges a ready pull request or
    // turns automerge on, through the merge queue when the repository has one. The store forgets the
    // pull request's fetch times after the GitHub call, failed or not.
    static std::optional<GitHubClient::MergeResult> changeMerge(const PullRequestSummary& summary,
                                                                const std::string& repositoryPath,
                                                                const GitHubClient& github,
                                                                const PullRequestStore& pullRequests);
    // Binds the stack's facts, restack and push to the session service.
    void wireStack(const SessionService& service);

    // --- Listing and caches -------------------------------------------------------------------------
    // The stack branch chosen, else the branch checked out, else the branch the tab was opened for.
    std::optional<std::string> listedBranch() const;
    GitHubClient::ListScope listingScope() const;
    // The open pull requests when there is one, else the list unchanged.
    static std::vector<PullRequestSummary> worthShowing(const std::vector<PullRequestSummary>& summaries);
    // Shows the stored listing of the scope and listed branch at once; fetches nothing.
    void paintCachedListing();
    // Re-reads the selected and the listed summaries from the store's cache.
    void repaintFromCache();
    // The summary with the stored count of unresolved conversations and, when known, the queue flag.
    PullRequestSummary withCachedUnresolved(const PullRequestSummary& summary) const;
    QCoro::Task<> loadMergeQueue();
    QCoro::Task<> loadDefaultBranchPolicy();
    // The pull request's review threads through the store's conversation; empty when that fails.
    static QCoro::Task<std::vector<ReviewThread>> threads(std::int64_t number, PullRequestStore store,
                                                          Repository repository);

    // --- Drafts and branch facts --------------------------------------------------------------------
    // The repository path, "#" and the listed branch, then "#" and the number while editing; none
    // without a listed branch.
    std::optional<std::string> draftKey() const;
    // Writes the composer into the state document under the draft key; a failed write is ignored.
    void saveDraft();
    // Re-reads the branch facts when the tab's own worktree item changed.
    void reverifyBranchFacts(const std::vector<WorktreeItem>& previous);

    // --- Reload ------------------------------------------------------------------------------------
    // The tab's own item among `items`: the one at the tab's worktree path, else the first on the
    // tab's branch, else the first on the branch checked out.
    std::optional<WorktreeItem> branchItem() const;
    // The scope's case name, "#" and the listed branch. A fetched listing is dropped when the key
    // changed while it was fetched.
    std::string cacheKey() const;
    // The shown listing is as long as the last fetch asked for, so GitHub may hold more.
    bool hasMore() const;
    // Paints the stored listing, restores the composer draft, refreshes the listed branch's facts and
    // commit count, then fetches, stores and shows a fresh listing and keeps or picks the selection.
    // Never fails: a failed fetch goes to the service status and leaves the painted listing.
    QCoro::Task<> reload(bool keepingSelection, bool refreshingFacts);
    // The pull requests of the scope and listed branch. Asks nothing where the tab lists no branch of
    // its own: the default branch, or no branch at all. Passes the fetch's failure on.
    QCoro::Task<std::vector<PullRequestSummary>> listing(int limit);
    // How long the service status holds a failed listing read before it shows it.
    static constexpr double failureHold = 90;

    // --- Selection and summary refresh --------------------------------------------------------------
    // Shows the store's version of the pull request at once, then loads the labels and refetches it
    // in two tasks of their own.
    void select(const PullRequestSummary& summary);
    // Refetches one pull request into the store, the selection and its listed entry. Never fails.
    QCoro::Task<> refreshSummary(std::int64_t number);
    // Stores the summary; raises "pullRequestCacheGeneration" only when it differs from the stored one.
    void cacheEnriched(const PullRequestSummary& summary);
    // The selected pull request's fresh count of unresolved conversations; other numbers are ignored.
    void updateUnresolved(std::int64_t count, std::int64_t number);
    // How deep the pull request sits in a chain of listed pull requests based on one another; 1 alone.
    int stackDepth(const PullRequestSummary& summary) const;
    // Each name between backticks, joined by ", ".
    static std::string named(const std::vector<std::string>& branches);
    // The refresh button: the store forgets its fetch times, then everything is read again.
    QCoro::Task<> refresh();

    // --- Drafts -------------------------------------------------------------------------------------
    // Fills the composer's empty fields from the stored draft, then stores the merged composer.
    void loadDraft();
    // Removes the stored draft and empties the title, body and template.
    void clearDraft();
    // The worktree's listed branch has no open pull request, so the composer shows.
    bool needsCreateForm() const;
    // The template part is as the repository wrote it, surrounding whitespace aside.
    bool templateUnedited() const;
    // The decimal number that ends a web address, as GitHub answers for a new pull request.
    static std::optional<std::int64_t> number(std::string_view inURL);
    // The writer of this model's drafts (the environment's, else one of its own).
    PullRequestDraftWriter& drafts();

    // --- Prefill ------------------------------------------------------------------------------------
    using Description = Operations::Description;
    // Fills a blank title and body from the listed branch's commits. Never fails.
    QCoro::Task<> prefillFromSingleCommit(Worktree worktree);
    // Replacing, or only into blank fields.
    void apply(const Description& description, bool replacing);
    // The first line as title; the rest, trimmed and unwrapped, as body.
    static Description description(std::string_view splitFromMessage);

    // --- Composer texts, creation and editing -------------------------------------------------------
    // The user's body and the repository's template, as one description.
    struct TemplateSplit {
        std::string body;
        std::string template_;
        bool operator==(const TemplateSplit&) const = default;
    };
    // The body, then a blank line and the trimmed template when it holds more than white space.
    static std::string joined(std::string_view body, std::string_view template_);
    // Undoes `joined`: the body before the template's copy of its first non-blank line, trimmed, and
    // the template from there on; none when the body holds no such copy.
    static std::optional<TemplateSplit> splitTemplate(std::string_view from, std::string_view template_);
    // The template with its "AI/LLM" question answered by `sentence`; none without such a question.
    static std::optional<std::string> disclosing(std::string_view in, std::string_view sentence);
    // The word after the first "--model" in an agent's launch arguments.
    static std::optional<std::string> model(std::string_view inArguments);
    // The word after the first "--effort", else a "model_reasoning_effort=" setting.
    static std::optional<std::string> effort(std::string_view inArguments);
    // Which agent wrote the listed branch, with its model and effort; none when no agent is known.
    std::optional<std::string> disclosure() const;
    // Ticks the template's check boxes and answers its AI question. Only on the user's request.
    void tickTemplateBoxes();
    // Opens the listed branch's pull request from the composer; true when it was opened.
    QCoro::Task<bool> createPullRequest();
    bool isEditing() const;
    void beginEditing();
    void cancelEditing();
    // Sends the edited title and body of the selected pull request; true when GitHub took them.
    QCoro::Task<bool> saveEdits();
    // Empties title and body and prefills them from the listed branch's commits again.
    QCoro::Task<> resetToCommits();

    // --- Generated description ----------------------------------------------------------------------
    // Title and body from the listed branch's commits (one commit's own message, several summarised by
    // the on-device model), replacing typed text or only filling blank fields; then the template part
    // completed from the same commits. True when a description was applied; false after a report, or
    // at once without a worktree item.
    QCoro::Task<bool> generateDescription(bool replacing);

    // --- Labels -------------------------------------------------------------------------------------
    // Reads the repository's labels once per model; an empty answer is read again next time.
    QCoro::Task<> loadAvailableLabels();
    // Sets or clears one label on the selected pull request, on screen at once; a refusal puts the
    // labels shown before back and logs one error line. True when GitHub took the change.
    QCoro::Task<bool> toggleLabel(std::string label);

    // --- Merge readiness ----------------------------------------------------------------------------
    // Open, not a draft, mergeable, checks passing and approved or not asked for a review.
    static bool isReadyToMerge(const PullRequestSummary& summary);

    // --- Merge actions ------------------------------------------------------------------------------
    // The merge button's facts as they stand now; the members below read them.
    MergeFacts mergeFacts() const;
    std::optional<std::string> mergeActionTitle() const { return MergeButton::title(mergeFacts()); }
    std::string mergeActionBusyTitle() const { return MergeButton::busyTitle(mergeFacts()); }
    bool isMergeScheduled() const { return MergeButton::isScheduled(mergeFacts()); }
    bool canMergeAction() const { return MergeButton::isEnabled(mergeFacts()); }
    std::string mergeActionHelp() const { return MergeButton::help(mergeFacts()); }
    bool canConvertToDraft() const { return MergeButton::canConvertToDraft(selected_); }
    // Readies, dequeues, switches automerge, merges, or merges with the stack below; then re-reads.
    // True when an action ran and did not fail.
    QCoro::Task<bool> performMergeAction();
    // Links the stack and merges the selection with every pull request below it.
    QCoro::Task<bool> mergeStack();
    // False only when GitHub refused.
    QCoro::Task<bool> convertToDraft();

    // --- Branch stack -------------------------------------------------------------------------------
    // Reads the stack of the tab's worktree item and chooses the listed branch: the remembered one,
    // else the lowest that can still get a pull request, else the checked-out one. Only the latest
    // started load applies its answer.
    QCoro::Task<> loadStack();
    // Lists another branch of the stack and remembers it for the worktree; the composer is emptied
    // without touching any stored draft.
    void show(const std::string& branch);
    // Warms the store's caches with the pull requests of the stack's other branches; holds the model
    // weakly and stops once it is gone.
    void prefetchStack();
    bool canList(const std::string& branch) const;
    bool hasOpenPullRequest(const std::string& branch) const;
    std::optional<std::string> listedParent() const;
    // The listed branch's own commits as a git range ("<parent>..<branch>", else "origin/HEAD..<branch>").
    std::optional<std::string> listedRange() const;
    // The branch below the listed one that needs pushing and a pull request first.
    std::optional<std::string> unpushedBelow() const;
    // Paths of the worktrees whose agent is at work.
    std::set<std::string> busyWorktrees() const;
    // Why another worktree holding a stack branch prevents a restack now.
    std::optional<std::string> restackBlocker() const;
    bool canRestack() const;
    bool canPushStack() const;
    std::string pushStackHelp() const;
    bool isStackBelowReady() const;
    bool isStackLinked() const;

    // --- Branch facts and outcomes ------------------------------------------------------------------
    // The worktree a branch action works in: the tab's item's worktree, named by `branch` when that
    // is another branch of its stack. None without a worktree item.
    std::optional<Worktree> worktree(const std::optional<std::string>& branch) const;
    // The listed branch is the default branch and the repository's push rule does not (yet) allow it.
    bool isGuardedDefaultBranch() const;
    // Re-reads the listed branch's tip signature, pushed tip, rebase need, template, labels and the
    // worktree's current branch; only the latest started refresh applies what it read.
    QCoro::Task<> refreshWorktreeFacts(Worktree worktree);
    void recordFinished(BranchOutcome outcome, const std::string& branch);
    // "Rebased" or "Signed", and "Pushed", while the last finished action concerned the listed branch.
    std::optional<std::string> rebaseDoneTitle() const;
    std::optional<std::string> pushDoneTitle() const;

    // --- Failing-check logs and unresolved conversations ---------------------------------------------
    // The Actions run ids named by the check links, each once, in link order.
    static std::vector<std::int64_t> runIDs(const std::vector<std::string>& inLinks);
    // The condensed logs of the failing runs, one section per run whose log could be read. Throws the
    // first failure when none could, or RunLogsUnavailable when no link names a run.
    QCoro::Task<std::string> failingLogs(PullRequestSummary summary);
    // Empties the clipboard, then puts the failing logs on it; answers false after a reported failure.
    QCoro::Task<bool> copyFailingLogs(PullRequestSummary summary, QClipboard& pasteboard);
    // Puts the unresolved GitHub threads and local-review findings on the clipboard as one digest.
    QCoro::Task<> copyUnresolvedComments(PullRequestSummary summary);
    // The byte limit of one run's condensed log.
    static constexpr std::size_t runLogByteLimit = 65'536;

    // --- Local reviews ------------------------------------------------------------------------------
    struct StoredLocalReview {
        std::string path; // the worktree path the review is stored under
        LocalReview review;
    };
    // The stored local review that belongs to the pull request: the tab's own worktree's first, then
    // the others in byte order of their paths.
    std::optional<StoredLocalReview> localReview(const PullRequestSummary& summary) const;
    // Links reviews made before the pull request existed, trying every worktree on its head branch.
    QCoro::Task<> restoreLocalReview(PullRequestSummary summary);
    // Flips one finding of the review stored under `path`, when that is still the run shown.
    void toggleLocalResolved(const std::string& threadID, const LocalReview& review, const std::string& path);

    // --- Review bots --------------------------------------------------------------------------------
    std::optional<ReviewBot> selectedReviewBot(const PullRequestSummary& summary) const;
    bool canRequestBotReview(ReviewBot bot, const PullRequestSummary& summary) const;
    // Claims the head for the bot, then asks GitHub; answers whether both went through.
    QCoro::Task<bool> requestBotReview(ReviewBot bot, PullRequestSummary summary);

private:
    // The lowest branch of the stack that can be listed and has no open pull request yet.
    std::optional<std::string> firstOpenable() const;
    // The branch's stored listing; empty when none is stored.
    std::vector<PullRequestSummary> cachedBranchListing(const std::string& branch) const;

signals:
    void changed();
    void scopeChanged();
    void summariesChanged();
    void isLoadingChanged();
    void hasLoadedChanged();
    void fetchedLimitChanged();
    void listingFailureChanged();
    void pageChanged();
    void itemsChanged();
    void hasMergeQueueChanged();
    void acceptsDefaultPushesChanged();
    void selectedChanged();
    void selectedLabelsChanged();
    void availableLabelsChanged();
    void conversationRefreshesChanged();
    void botAsksChanged();
    void prTitleChanged();
    void prBodyChanged();
    void prTemplateChanged();
    void prLabelsChanged();
    void prIsDraftChanged();
    void hasTemplateChanged();
    void originalTemplateChanged();
    void loadingDraftChanged();
    void isOpeningChanged();
    void editingNumberChanged();
    void editingSplitsTemplateChanged();
    void currentBranchChanged();
    void rebaseNeedChanged();
    void commitsAboveBaseChanged();
    void tipSignatureChanged();
    void pushedTipChanged();
    void finishedChanged();
    void isBranchActionRunningChanged();
    void stackingChanged();
    void statusChanged();
    void operationsChanged();

private:
    PullRequestsModel(Repository repository, std::optional<std::string> branch,
                      std::optional<std::string> worktreePath, std::optional<std::string> defaultBranch,
                      std::vector<WorktreeItem> items, GitHubClient github, MetadataStore store,
                      Environment environment);

    using Signal = void (PullRequestsModel::*)();
    // Stores the value; signals only when it differs from the stored one.
    template <class T> bool assign(T& field, T value, Signal signal) {
        if (field == value) {
            field = std::move(value);
            return false;
        }
        field = std::move(value);
        notify(signal);
        return true;
    }
    // Emits the member's signal and schedules the one coalesced `changed()`.
    void notify(Signal signal);

    Repository repository_;
    std::optional<std::string> branch_;
    std::optional<std::string> worktreePath_;
    std::optional<std::string> defaultBranch_;
    GitHubClient github_;
    MetadataStore store_;
    PullRequestStore pullRequests_;
    Environment environment_;

    PullRequestScope scope_ = PullRequestScope::worktree;
    std::vector<PullRequestSummary> summaries_;
    bool isLoading_ = false;
    bool hasLoaded_ = false;
    std::int64_t fetchedLimit_ = 0;
    std::optional<std::string> listingFailure_;
    std::int64_t page_ = 0;
    std::vector<WorktreeItem> items_;
    bool hasMergeQueue_ = false;
    bool acceptsDefaultPushes_ = false;

    std::optional<PullRequestSummary> selected_;
    std::vector<std::string> selectedLabels_;
    std::vector<std::string> availableLabels_;
    std::int64_t conversationRefreshes_ = 0;
    std::int64_t botAsks_ = 0;

    std::string prTitle_;
    std::string prBody_;
    std::string prTemplate_;
    std::vector<std::string> prLabels_;
    bool prIsDraft_ = false;
    bool hasTemplate_ = false;
    std::string originalTemplate_;
    bool loadingDraft_ = false;
    bool isOpening_ = false;
    std::optional<std::int64_t> editingNumber_;
    bool editingSplitsTemplate_ = false;

    std::optional<std::string> currentBranch_;
    RebaseNeed rebaseNeed_ = RebaseNeed::nothing;
    std::int64_t commitsAboveBase_ = 0;
    TipSignature tipSignature_ = TipSignature::unread;
    std::optional<PushedTip> pushedTip_;
    std::optional<Finished> finished_;
    bool isBranchActionRunning_ = false;

    StackWork stacking_;
    std::optional<std::string> status_;

    Operations operations_;
    bool changePending_ = false;
    bool built_ = false;

    // Counts the reloads' commit-count reads: only the latest started one stores its count.
    std::int64_t commitCountGeneration_ = 0;
    // Stores the summary; raises the cache generation when it differs from `before`, what the store
    // held before the summary was fetched (a fetch through the store already stores what it fetched).
    void cacheEnriched(const PullRequestSummary& summary, const std::optional<PullRequestSummary>& before);

    // --- Branch actions: push, rebase on origin, restack --------------------------------------------
public:
    // How long after a push the tab reads GitHub again, in seconds.
    static constexpr double checksDelay = 60;
    // Noted when an action is refused because another one rewrites the branches meanwhile.
    static constexpr const char* branchActionBusyNote = "A branch action is already running";
    // The tab itself pushed the listed branch's current tip.
    bool isPushed() const;
    bool hasUnpushedCommits() const;
    bool canPush() const;
    std::string pushHelp() const;
    // Pushes the listed branch (a stacked one: the stack), after re-checking the guard and the tip's
    // signature. False only after a reported failure.
    QCoro::Task<bool> push();
    // Shows the open pull requests of the branches with pending checks until GitHub reports again.
    void markChecksPending(const std::vector<std::string>& branches);
    // Reads the tab again from GitHub after `checksDelay`, unless the model is gone by then.
    void refreshAfterPush();
    bool canRebase() const;
    // Rebases the listed branch on origin with signing (a stacked one: restacks). False only after a
    // reported failure.
    QCoro::Task<bool> rebaseSigned();
    QCoro::Task<bool> restack();
    QCoro::Task<bool> pushStack();
    const RunningBranchActions& runningBranchActions() const { return runningBranchActions_; }

private:
    struct StackMoves {
        std::vector<std::string> moved;
        std::vector<std::string> pushed;
    };
    QCoro::Task<bool> pushWholeStack(Worktree worktree);
    QCoro::Task<std::string> rebaseUntilSigned(Worktree worktree);
    QCoro::Task<StackMoves> restackUntilSigned(Worktree worktree);
    QCoro::Task<StackMoves> restackAndPush(Worktree worktree);
    // Marks the action as running and the tab busy; refuses with a note when an action in its way runs.
    bool beginBranchAction(RunningBranchActions::Kind kind);
    // The tab stays busy while another action still runs.
    void endBranchAction(RunningBranchActions::Kind kind);
    // The environment's sleeps, else the boot clock's.
    DeadlineScheduler sleeps() const;
    // Waits without holding the model.
    static QCoro::Task<> pause(DeadlineScheduler sleeps, double seconds);
    void noteAboutListedBranch(const std::string& text);
    void reportAboutListedBranch(const std::string& text);
    RunningBranchActions runningBranchActions_;
};

} // namespace corvanta
