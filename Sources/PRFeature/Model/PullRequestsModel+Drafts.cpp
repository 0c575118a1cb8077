#include "CorvantaDomain/Kit/TextCharacters.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>
#include <charconv>

namespace corvanta {

namespace {

bool isBlank(std::string_view text) {
    return characters::trimmingSpacesAndNewlines(text).empty();
}

} // namespace

std::optional<std::string> PullRequestsModel::draftKey() const {
    auto listed = listedBranch();
    if (!listed)
        return std::nullopt;
    auto key = repository_.path + "#" + *listed;
    if (editingNumber_)
        key += "#" + std::to_string(*editingNumber_);
    return key;
}

void PullRequestsModel::saveDraft() {
    if (loadingDraft_)
        return;
    auto key = draftKey();
    if (!key)
        return;
    // Written off the main thread: a keystroke must not wait for the whole state document.
    drafts().write(*key, PullRequestFormDraft{prTitle_, prBody_, prTemplate_, prLabels_, prIsDraft_});
}

PullRequestDraftWriter& PullRequestsModel::drafts() {
    if (!environment_.drafts)
        environment_.drafts = std::make_shared<PullRequestDraftWriter>(store_);
    return *environment_.drafts;
}

void PullRequestsModel::loadDraft() {
    auto key = draftKey();
    if (!key)
        return;
    // Changes not yet written count; an unreadable state document loads as the empty record: no
    // draft, and the composer stays.
    auto found = drafts().draft(*key);
    if (!found)
        return;
    const auto& stored = *found;
    setLoadingDraft(true);
    // Typed text wins over the stored draft.
    if (isBlank(prTitle_))
        setPrTitle(stored.title);
    if (isBlank(prBody_))
        setPrBody(stored.body);
    if (isBlank(prTemplate_))
        setPrTemplate(stored.template_);
    if (prLabels_.empty())
        setPrLabels(stored.labels);
    setPrIsDraft(stored.isDraft);
    setLoadingDraft(false);
    saveDraft();
}

void PullRequestsModel::clearDraft() {
    auto key = draftKey();
    if (!key)
        return;
    drafts().write(*key, std::nullopt);
    setLoadingDraft(true);
    setPrTitle("");
    setPrBody("");
    setPrTemplate("");
    setLoadingDraft(false);
}

bool PullRequestsModel::needsCreateForm() const {
    if (scope_ != PullRequestScope::worktree || !branchItem() || !hasLoaded_)
        return false;
    auto listed = listedBranch();
    return std::none_of(summaries_.begin(), summaries_.end(), [&](const PullRequestSummary& summary) {
        return summary.state == "OPEN" && listed && summary.headBranch == *listed;
    });
}

bool PullRequestsModel::templateUnedited() const {
    return hasTemplate_ && characters::trimmingSpacesAndNewlines(prTemplate_) ==
                               characters::trimmingSpacesAndNewlines(originalTemplate_);
}

std::optional<std::int64_t> PullRequestsModel::number(std::string_view inURL) {
    auto end = inURL.find_last_not_of('/');
    if (end == std::string_view::npos)
        return std::nullopt;
    auto trimmed = inURL.substr(0, end + 1);
    auto start = trimmed.rfind('/');
    auto part = start == std::string_view::npos ? trimmed : trimmed.substr(start + 1);
    // A decimal integer as the address writes it: an optional sign, then digits only.
    if (part.size() > 1 && part.front() == '+' && part[1] != '-')
        part.remove_prefix(1);
    std::int64_t value = 0;
    auto [next, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Overflow and trailing characters alike make it no number.
    if (error != std::errc() || next != part.data() + part.size())
        return std::nullopt;
    return value;
}

} // namespace corvanta
