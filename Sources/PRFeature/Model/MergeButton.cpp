/*
 * Derives the merge button's wording, help and enabled state from one set of facts, without
 * keeping any state. title picks the word by a fixed order of checks, and busyTitle and help
 * branch on that word, so a changed title must be changed in them too. isEnabled works from the
 * facts themselves and has to stay in step with title by hand.
 */
#include "PRFeature/Model/MergeButton.h"

namespace corvanta {

namespace {

bool isOpen(const MergeFacts& facts) {
    return facts.selected && facts.selected->state == "OPEN";
}

} // namespace

bool MergeButton::isReadyToMerge(const PullRequestSummary& summary) {
    return summary.state == "OPEN" && !summary.isDraft && summary.mergeable == "MERGEABLE" &&
           summary.checks == "SUCCESS" &&
           (summary.reviewDecision.empty() || summary.reviewDecision == "APPROVED");
}

bool MergeButton::isScheduled(const MergeFacts& facts) {
    return facts.selected && (facts.selected->hasAutomerge || facts.selected->isQueued);
}

std::optional<std::string> MergeButton::title(const MergeFacts& facts) {
    if (!isOpen(facts))
        return std::nullopt;
    const auto& selected = *facts.selected;
    // The first match wins: a draft reads "Ready" even with automerge on, and a queued pull
    // request reads "Queued" before its automerge flag is looked at.
    if (selected.isDraft)
        return "Ready";
    if (selected.isQueued)
        return "Queued";
    if (selected.hasAutomerge)
        return "Automerge";
    // In a stack, being ready is not enough: with isStackBelowReady false, a ready pull request
    // falls through to "Waiting". Unstacked and not ready, it ends at "Automerge".
    if (isReadyToMerge(selected) && (!facts.isStacked || facts.isStackBelowReady))
        return facts.hasMergeQueue ? "Queue" : "Merge";
    if (facts.isStacked)
        return "Waiting";
    return "Automerge";
}

std::string MergeButton::busyTitle(const MergeFacts& facts) {
    auto shown = title(facts);
    if (shown == "Ready")
        return "Readying";
    if (shown == "Queued")
        return "Dequeuing";
    if (shown == "Automerge")
        return facts.selected->hasAutomerge ? "Disabling" : "Enabling";
    if (shown == "Queue")
        return "Queueing";
    if (shown == "Merge")
        return "Merging";
    return "Waiting";
}

bool MergeButton::isEnabled(const MergeFacts& facts) {
    if (!isOpen(facts))
        return false;
    // Leaving draft, undoing a schedule and acting on an unstacked pull request do not depend on
    // the stack, so the conditions below apply to a stacked merge alone.
    if (facts.selected->isDraft || isScheduled(facts) || !facts.isStacked)
        return true;
    return !facts.stackingBlocker && facts.isStackLinked && facts.isStackBelowReady &&
           isReadyToMerge(*facts.selected);
}

std::string MergeButton::help(const MergeFacts& facts) {
    auto shown = title(facts);
    if (shown == "Automerge")
        return facts.selected->hasAutomerge ? "Automerge is enabled on GitHub. Click to disable it"
                                            : "Ask GitHub to merge when its requirements are met, using its "
                                              "merge queue if required";
    if (shown == "Queued")
        return facts.isStacked
                   ? "Queued on GitHub. Click to remove this pull request and those above it from the queue"
                   : "Queued for merging on GitHub. Click to remove it from the queue";
    if (shown == "Waiting")
        return "Wait for this pull request and every pull request below it to be ready to merge";
    if (shown == "Ready")
        return "Take this pull request out of draft";
    // Reached with the title "Queue" or "Merge", or with no title when nothing open is selected.
    if (!facts.isStacked)
        return "Merge or queue this pull request on GitHub";
    if (facts.stackingBlocker)
        return *facts.stackingBlocker;
    if (facts.isStackLinked)
        return "Merge or queue this pull request and every pull request below it";
    return "Open the pull requests below this one before merging the stack";
}

bool MergeButton::canConvertToDraft(const std::optional<PullRequestSummary>& selected) {
    return selected && selected->state == "OPEN" && !selected->isDraft;
}

} // namespace corvanta
