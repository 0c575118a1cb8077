/*
 * Opens a pull request from the form and brings the rest of the model in line with it. The
 * creation itself decides the result: a failure there ends the run with the form untouched, while
 * a failure to link the stack is only reported. After success the listings are reloaded, the new
 * pull request is selected and the form goes back to its starting state.
 */
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

namespace {

// Rethrowing is the way to reach the type behind an exception_ptr. The pointer must not be null,
// so callers test it first.
std::string describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "The GitHub tool failed.";
    }
}

} // namespace

QCoro::Task<bool> PullRequestsModel::createPullRequest() {
    // Holds the model alive across the suspensions below. The branch and worktree are also read
    // once here, so the later messages name the branch the creation started from.
    auto self = shared_from_this();
    auto listed = self->listedBranch();
    auto worktree = self->worktree(listed);
    if (!worktree)
        co_return false;
    auto& log = self->environment_.log();
    auto title = std::string(characters::trimmingSpacesAndTabs(self->prTitle_));
    if (title.empty()) {
        log.report("The pull request needs a title.", self->repository_.name, listed);
        co_return false;
    }
    auto body = joined(self->prBody_, self->prTemplate_);
    self->setIsOpening(true);

    std::string address;
    std::exception_ptr failure;
    try {
        auto creating =
            self->operations_.performCreate(*worktree, title, body, self->prLabels_, self->prIsDraft_);
        address = co_await creating;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The composer and its stored draft stay as typed, so the user can try again.
        log.report(describe(failure), self->repository_.name, listed);
        self->setIsOpening(false);
        co_return false;
    }
    log.note("Opened pull request " + address, self->repository_.name, listed);

    // The pull request already exists at this point, so an error must not return false and invite
    // a second creation. The failure variable is still null here, because a failed creation has
    // returned above.
    try {
        auto linking = self->operations_.performLinkStack(*worktree);
        co_await linking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log.report("Stacking on GitHub failed: " + describe(failure), self->repository_.name, listed);

    // Dropped before the reload, so that the reload does not settle for a listing from before the
    // creation.
    self->pullRequests_.invalidateListings(self->repository_.path);
    UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
    {
        auto reloading = self->reload(true, true);
        co_await reloading;
    }

    // An address ending in "/pull/42" gives 42. If no number can be read, nothing is selected, but
    // the form is still reset and the result is still true.
    if (auto number = PullRequestsModel::number(address)) {
        auto listedSummary =
            std::find_if(self->summaries_.begin(), self->summaries_.end(),
                         [&](const PullRequestSummary& summary) { return summary.number == *number; });
        PullRequestSummary summary;
        if (listedSummary != self->summaries_.end()) {
            summary = *listedSummary;
        } else {
            // GitHub's listing may lag behind the creation: show what is known of the new one meanwhile.
            summary.number = *number;
            summary.title = title;
            summary.url = address;
            summary.headBranch = worktree->branch;
            summary.baseBranch = self->defaultBranch_.value_or("");
            summary.state = "OPEN";
            summary.isDraft = self->prIsDraft_;
        }
        self->pullRequests_.rememberBranchSummary(summary, self->repository_.path, worktree->branch);
        self->cacheEnriched(summary);
        UtilityTabTarget::pullRequestCacheChanged(*self->environment_.defaults);
        self->select(summary);
    }

    // While this flag is set, saveDraft() returns at once, so the emptied fields are not stored as
    // a draft.
    self->setLoadingDraft(true);
    self->setPrTitle("");
    self->setPrLabels({});
    self->setPrBody("");
    self->setPrTemplate(self->originalTemplate_);
    self->setLoadingDraft(false);
    self->clearDraft();
    // Removing the draft empties the template too; the branch's next pull request starts from the
    // repository's template again, and no draft is stored for it.
    self->setLoadingDraft(true);
    // clearDraft() lowers the flag before it returns, so it had to be raised again for this
    // change.
    self->setPrTemplate(self->originalTemplate_);
    self->setLoadingDraft(false);

    self->setIsOpening(false);
    co_return true;
}

} // namespace corvanta
