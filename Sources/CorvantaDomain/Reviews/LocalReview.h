#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Reviews/ReviewFeedback.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One review of a worktree's changes by a non-interactive agent run, with the findings as threads
// and what the user added to them afterwards.
struct LocalReview {
    std::optional<std::string> runID;
    AgentKind reviewer = AgentKind::claudeCode;
    // Fingerprint of the diff the reviewer was shown and the worktree revision it saw: a review
    // whose snapshot or revision differs from the current one is outdated.
    std::string snapshot;
    std::string revision;
    // The pull request the review is linked to, when there is one.
    std::optional<std::string> repositoryPath;
    std::optional<std::string> branch;
    std::optional<std::string> pullRequestURL;
    std::optional<std::string> headRepository;
    std::vector<ReviewThread> threads;
    // By thread id; entries of threads no longer listed are kept and never read.
    std::map<std::string, ReviewFeedback> feedback;
    std::string commentary;
    std::optional<std::string> instructions;
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<std::string> diagnostics;
    // A review from a failed run has no findings and no fix prompt.
    std::optional<std::string> failure;
    std::optional<std::string> model;
    std::optional<std::string> effort;

    LocalReview() = default;
    // A new review with a fresh run id, no feedback and no commentary.
    LocalReview(AgentKind reviewer, std::string snapshot, std::string revision,
                std::vector<ReviewThread> threads);

    // The number of unresolved findings.
    std::int64_t remaining() const;

    // The prompt that hands the open findings (or the one named by `threadID`) to the worktree's
    // agent, after the user's notes and commentary; none when there is nothing to fix.
    std::optional<std::string> prompt(const std::optional<std::string>& threadID = std::nullopt) const;

    bool operator==(const LocalReview&) const = default;
};

Json toJson(const LocalReview& review);
LocalReview localReviewFromJson(const Json& value);

} // namespace corvanta
