#pragma once

#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include <optional>
#include <string>

namespace corvanta {

// What the merge button of the pull-request footer reads: the selection and its branch stack.
struct MergeFacts {
    std::optional<PullRequestSummary> selected;
    bool isStacked = false;
    std::optional<std::string> stackingBlocker;
    bool isStackLinked = false;
    bool isStackBelowReady = false;
    bool hasMergeQueue = false;
};

// The merge button for those facts: computed on every read, so the footer and the model agree.
struct MergeButton {
    // Open, not a draft, mergeable, checks passing and approved or not asked for a review.
    static bool isReadyToMerge(const PullRequestSummary& summary);
    static bool isScheduled(const MergeFacts& facts);
    static std::optional<std::string> title(const MergeFacts& facts);
    static std::string busyTitle(const MergeFacts& facts);
    static bool isEnabled(const MergeFacts& facts);
    static std::string help(const MergeFacts& facts);
    // An open pull request that is not a draft can go back to being one.
    static bool canConvertToDraft(const std::optional<PullRequestSummary>& selected);
};

} // namespace corvanta
