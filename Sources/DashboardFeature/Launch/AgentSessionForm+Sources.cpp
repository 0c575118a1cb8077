// The referenced items a prompt can be built from: open issues and pull requests (the cached lists at
// once, then GitHub's answers) and security advisories in triage or draft (listed afresh each time the
// advisory picker shows). Every listing belongs to one run; a run that a newer one replaced, or whose
// form has gone, writes nothing after its await.

#include "DashboardFeature/Launch/AgentSessionForm.h"
#include "DashboardFeature/Launch/ReferencedItemPicker.h"
#include "DashboardFeature/Model/DashboardModel.h"

namespace corvanta {

namespace {

template <class T> std::vector<ReferencedItemPicker::Item> pickerItems(const std::vector<T>& items) {
    std::vector<ReferencedItemPicker::Item> converted;
    converted.reserve(items.size());
    for (const auto& item : items) {
        ReferencedItemPicker::Item entry;
        if constexpr (std::is_same_v<T, SecurityAdvisorySummary>)
            entry.key = item.ghsaID;
        else
            entry.key = std::to_string(item.number);
        entry.ref = item.reference();
        entry.title = item.title;
        converted.push_back(std::move(entry));
    }
    return converted;
}

// What a picker with nothing to offer says when its listing failed.
std::optional<QString> failureText(const char* what, const std::optional<std::string>& failure) {
    if (!failure)
        return std::nullopt;
    return QString::fromLatin1(what) + QStringLiteral(" could not be listed: ") +
           QString::fromStdString(*failure);
}

} // namespace

void AgentSessionForm::refreshPickers() {
    issuePicker_->setItems(pickerItems(issues_), isLoadingSources_);
    issuePicker_->setFailure(issuesFailure_);
    pullRequestPicker_->setItems(pickerItems(pullRequests_), isLoadingSources_);
    pullRequestPicker_->setFailure(pullRequestsFailure_);
    advisoryPicker_->setItems(pickerItems(advisories_), isLoadingAdvisories_);
    issuePicker_->selectionChanged();
    pullRequestPicker_->selectionChanged();
    advisoryPicker_->selectionChanged();
    refreshState();
}

void AgentSessionForm::startSourcesReload() {
    reloadSources(QPointer<AgentSessionForm>(this), ++sourcesRun_);
}

void AgentSessionForm::showAdvisoryPicker(bool shown) {
    if (shown == advisoryPickerShown_)
        return;
    advisoryPickerShown_ = shown;
    // A new run, also when hiding: the listing under way is then dropped.
    auto run = ++advisoriesRun_;
    if (shown)
        reloadAdvisories(QPointer<AgentSessionForm>(this), run);
}

QCoro::Task<> AgentSessionForm::reloadSources(QPointer<AgentSessionForm> form, std::uint64_t run) {
    auto current = [&form, run] { return form && form->sourcesRun_ == run && form->model_; };
    if (!current())
        co_return;
    form->number_.reset();
    form->ghsaID_.reset();
    form->advisories_.clear();
    // A retry addressed to this form brings its picks back after the clearing above.
    form->applyRetry();
    form->issuesFailure_.reset();
    form->pullRequestsFailure_.reset();
    if (!form->repository_) {
        form->issues_.clear();
        form->pullRequests_.clear();
        form->isLoadingSources_ = false;
        form->refreshPickers();
        co_return;
    }
    auto repository = *form->repository_;
    QPointer<DashboardModel> model = form->model_;
    form->isLoadingSources_ = true;
    // What the state document keeps shows before any network call.
    auto cached = model->cachedOpenSources(repository);
    form->issues_ = std::move(cached.issues);
    form->pullRequests_ = std::move(cached.pullRequests);
    form->refreshPickers();

    auto listingIssues = model->listOpenIssues(repository);
    auto issues = co_await listingIssues;
    if (!current())
        co_return;
    form->issues_ = std::move(issues.items);
    form->issuesFailure_ = failureText("Open issues", issues.failure);
    form->refreshPickers();

    auto listingPullRequests = model->listOpenPullRequests(repository);
    auto pullRequests = co_await listingPullRequests;
    if (!current())
        co_return;
    form->pullRequests_ = std::move(pullRequests.items);
    form->pullRequestsFailure_ = failureText("Open pull requests", pullRequests.failure);
    form->isLoadingSources_ = false;
    form->refreshPickers();
}

QCoro::Task<> AgentSessionForm::reloadAdvisories(QPointer<AgentSessionForm> form, std::uint64_t run) {
    auto current = [&form, run] { return form && form->advisoriesRun_ == run && form->model_; };
    if (!current() || !form->repository_)
        co_return;
    auto repository = *form->repository_;
    QPointer<DashboardModel> model = form->model_;
    form->isLoadingAdvisories_ = true;
    form->refreshPickers();
    auto listing = model->securityAdvisories(repository);
    auto advisories = co_await listing;
    if (!current())
        co_return;
    form->advisories_ = std::move(advisories);
    form->isLoadingAdvisories_ = false;
    form->refreshPickers();
}

} // namespace corvanta
