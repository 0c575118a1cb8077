/*
 * Stateless lookups that compare a word with a few known ones and fall back to a default for the
 * rest. The icon and colour of a pull request's state both go through one classification, so they
 * agree on which condition wins. The review and mergeable icons are optional, while their colours
 * and help texts have a value for every word. An absent icon is therefore how a caller learns that
 * a word was not recognised.
 */
#include "CorvantaUI/Styles/ChecksStyle.h"

#include "CorvantaDomain/Reviews/ReviewBot.h"

#include <QString>

namespace corvanta::ChecksStyle {

namespace {

enum class PullRequestState { queued, merged, closed, draft, open };

// The order of the tests decides when several hold. A queued pull request is queued whatever its
// word, and a closed draft counts as closed because the draft flag is read only after "MERGED" and
// "CLOSED". An unknown or empty word ends up as open.
PullRequestState classify(const std::string& state, bool isDraft, bool isQueued) {
    if (isQueued)
        return PullRequestState::queued;
    if (state == "MERGED")
        return PullRequestState::merged;
    if (state == "CLOSED")
        return PullRequestState::closed;
    if (isDraft)
        return PullRequestState::draft;
    return PullRequestState::open;
}

} // namespace

NamedColour colour(const std::string& rollupState) {
    if (rollupState == "SUCCESS")
        return NamedColour::green;
    if (rollupState == "FAILURE")
        return NamedColour::red;
    return NamedColour::orange;
}

std::string stateOcticonName(const std::string& state, bool isDraft, bool isQueued) {
    switch (classify(state, isDraft, isQueued)) {
    case PullRequestState::queued:
        return "octicon-git-merge-queue";
    case PullRequestState::merged:
        return "octicon-git-merge";
    case PullRequestState::closed:
        return "octicon-git-pull-request-closed";
    case PullRequestState::draft:
        return "octicon-git-pull-request-draft";
    case PullRequestState::open:
        return "octicon-git-pull-request";
    }
    // The cases cover every enumerator and each returns; this line only gives the path after the
    // switch a value.
    return "octicon-git-pull-request";
}

NamedColour stateColour(const std::string& state, bool isDraft, bool isQueued) {
    switch (classify(state, isDraft, isQueued)) {
    case PullRequestState::queued:
        return NamedColour::orange;
    case PullRequestState::merged:
        return NamedColour::purple;
    case PullRequestState::closed:
        return NamedColour::red;
    case PullRequestState::draft:
        return NamedColour::secondary;
    case PullRequestState::open:
        return NamedColour::green;
    }
    return NamedColour::green;
}

std::optional<std::string> reviewOcticonName(const std::string& decision) {
    if (decision == "APPROVED")
        return "octicon-check-circle-fill";
    if (decision == "CHANGES_REQUESTED")
        return "octicon-file-diff";
    if (decision == "REVIEW_REQUIRED")
        return "clock";
    return std::nullopt;
}

NamedColour reviewColour(const std::string& decision) {
    if (decision == "APPROVED")
        return NamedColour::green;
    if (decision == "CHANGES_REQUESTED")
        return NamedColour::red;
    return NamedColour::secondary;
}

std::string reviewHelp(const std::string& decision) {
    if (decision == "APPROVED")
        return "Approved by a reviewer";
    if (decision == "CHANGES_REQUESTED")
        return "A reviewer asked for changes";
    if (decision == "REVIEW_REQUIRED")
        return "Waiting on a required review";
    // Other words are shown in lower case, so "DISMISSED" reads "Review: dismissed".
    return "Review: " + QString::fromStdString(decision).toLower().toStdString();
}

std::optional<std::string> mergeableOcticonName(const std::string& mergeable) {
    if (mergeable == "MERGEABLE")
        return "octicon-git-merge";
    if (mergeable == "CONFLICTING")
        return "exclamationmark.triangle.fill";
    return std::nullopt;
}

NamedColour mergeableColour(const std::string& mergeable) {
    // Every word but "MERGEABLE" is red, even one for which mergeableOcticonName gives no icon.
    return mergeable == "MERGEABLE" ? NamedColour::green : NamedColour::red;
}

std::string mergeableHelp(const std::string& mergeable) {
    if (mergeable == "MERGEABLE")
        return "No conflicts with the base branch";
    return "Conflicts with the base branch; rebase to resolve them";
}

std::string authorDisplayName(const std::string& login) {
    // The first bot in the list that matches wins, and its display name is returned without the
    // marker removal below.
    for (auto bot : allReviewBots)
        if (matches(bot, login))
            return std::string(displayName(bot));
    std::string shown = login;
    const std::string marker = "[bot]";
    // The search resumes where the text was erased, so "a[bot]b[bot]" becomes "ab". A marker
    // formed by joining earlier text stays: "[b[bot]ot]" becomes "[bot]".
    for (auto at = shown.find(marker); at != std::string::npos; at = shown.find(marker, at))
        shown.erase(at, marker.size());
    return shown;
}

} // namespace corvanta::ChecksStyle
