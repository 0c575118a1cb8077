#pragma once

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include <cstdint>
#include <map>
#include <optional>

namespace corvanta {

// What feedback could be sent to the agent or copied right now for one pull request or worktree.
struct FeedbackAvailability {
    std::map<AutofixAttempt::Kind, std::int64_t> counts; // items per kind; empty without a candidate
    std::optional<LocalReview> localReview;              // the stored review the feedback was read with
    std::optional<PullRequestSummary> summary;           // the summary it was read against
    bool hasMatchingHead = false;

    std::int64_t itemCount() const;
    // A candidate exists, even when its counts are zero.
    bool canCopy() const { return !counts.empty(); }

    bool operator==(const FeedbackAvailability&) const = default;
};

} // namespace corvanta
