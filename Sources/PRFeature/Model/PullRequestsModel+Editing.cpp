/*
 * Runs the form as an editor for an existing open pull request. beginEditing() fills the fields
 * from the selected one and records its number, which also gives the edit a draft separate from
 * the branch's create form. saveEdits() sends the fields, updates the cached, selected and listed
 * copies, and closes the edit through cancelEditing(). resetToCommits() instead refills title and
 * body from the branch's commits.
 */
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

// The number outlives a change of selection, so having one is not enough: the form edits only
// while that same pull request is shown.
bool PullRequestsModel::isEditing() const {
    return editingNumber_ && selected_ && *editingNumber_ == selected_->number;
}

void PullRequestsModel::beginEditing() {
    if (!selected_ || selected_->state != "OPEN")
        return;
    auto summary = *selected_;
    // Must come before loadDraft(), because draftKey() appends this number, as in
    // "path#branch#42". Otherwise the draft of the create form would be loaded.
    setEditingNumber(summary.number);
    setLoadingDraft(true);
    setPrTitle(summary.title);
    auto body = summary.body.value_or("");
    std::optional<TemplateSplit> split;
    if (hasTemplate_)
        split = splitTemplate(body, originalTemplate_);
    // Remembered for saveEdits(), which adds the template part back only if it was cut off here.
    setEditingSplitsTemplate(split.has_value());
    if (split) {
        setPrBody(std::move(split->body));
        setPrTemplate(std::move(split->template_));
    } else {
        // Without a recognisable template the whole description is edited as the body, and the
        // template field stays empty.
        setPrBody(std::move(body));
        setPrTemplate("");
    }
    setLoadingDraft(false);
    // An edit left unsaved earlier comes back into the fields still blank.
    loadDraft();
}

void PullRequestsModel::cancelEditing() {
    // While the number is still set, so that the edit's own draft goes.
    clearDraft();
    setEditingNumber(std::nullopt);
    setEditingSplitsTemplate(false);
}

QCoro::Task<bool> PullRequestsModel::saveEdits() {
    auto self = shared_from_this();
    if (!self->selected_ || !self->editingNumber_ || *self->editingNumber_ != self->selected_->number)
        co_return false;
    auto listed = self->listedBranch();
    auto& log = self->environment_.log();
    auto title = std::string(characters::trimmingSpacesAndTabs(self->prTitle_));
    if (title.empty()) {
        log.report("the pull request needs a title", self->repository_.name, listed);
        co_return false;
    }
    self->setIsOpening(true);
    // Number, title and body are copied before the request, so what is typed or selected while it
    // runs does not alter what the copies below receive.
    auto number = *self->editingNumber_;
    auto body = self->editingSplitsTemplate_ ? joined(self->prBody_, self->prTemplate_) : self->prBody_;
    std::optional<std::string> failure;
    try {
        auto editing = self->operations_.performEdit(number, title, body);
        co_await editing;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "The GitHub tool failed.";
    }
    if (failure) {
        // The edit stays open with its fields and stored draft, to be sent again.
        log.report(*failure, self->repository_.name, listed);
        self->setIsOpening(false);
        co_return false;
    }
    // The selection may have moved while GitHub answered: the edited pull request is updated, never
    // the one shown now.
    std::optional<PullRequestSummary> base;
    if (self->selected_ && self->selected_->number == number)
        base = self->selected_;
    else
        base = self->pullRequests_.cachedSummary(self->repository_.path, number);
    // With neither a matching selection nor a cached summary there is nothing to retitle; the
    // listing below is still updated from its own entry.
    if (base) {
        auto updated = base->retitled(title, body);
        self->cacheEnriched(updated);
        if (self->selected_ && self->selected_->number == number)
            self->setSelected(updated);
    }
    auto listedSummary =
        std::find_if(self->summaries_.begin(), self->summaries_.end(),
                     [&](const PullRequestSummary& summary) { return summary.number == number; });
    if (listedSummary != self->summaries_.end()) {
        // An index is passed on rather than the iterator, because the change is made on the list
        // handed to the callback.
        auto index = listedSummary - self->summaries_.begin();
        auto updated = (base ? *base : *listedSummary).retitled(title, body);
        self->modifySummaries(
            [&](std::vector<PullRequestSummary>& summaries) { summaries[index] = updated; });
    }
    log.note("edited `#" + std::to_string(number) + "`", self->repository_.name, listed);
    // Comes after the updates and only on success, since it empties the fields and clears the
    // stored draft.
    self->cancelEditing();
    self->setIsOpening(false);
    co_return true;
}

// Leaves the template part as it is; only title and body are replaced.
QCoro::Task<> PullRequestsModel::resetToCommits() {
    auto self = shared_from_this();
    auto worktree = self->worktree(self->currentBranch_);
    if (!worktree)
        co_return;
    // Keeps the blank fields in between from being stored. saveDraft() at the end then records the
    // refilled form in one go.
    self->setLoadingDraft(true);
    self->setPrTitle("");
    self->setPrBody("");
    self->setLoadingDraft(false);
    auto prefilling = self->prefillFromSingleCommit(*worktree);
    co_await prefilling;
    self->saveDraft();
}

} // namespace corvanta
