#pragma once

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaData/Automation/PendingThreadResolution.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

struct LocalReview;
struct PullRequestAutomation;
struct PullRequestSummary;
struct ReviewComment;
struct ReviewThread;

// The feedback one autofix prompt carries: how many items of each kind, the kinds, the feedback
// events it consumes (never handed to the agent twice), the findings text, and the local findings
// and review threads the round may mark as addressed.
struct AutofixCandidate {
    std::map<AutofixAttempt::Kind, std::int64_t> counts{};
    std::set<AutofixAttempt::Kind> sources{};
    // For failed CI jobs, the runID of each failing check covered.
    std::set<std::string> events{};
    std::string text{};
    std::set<std::string> localThreadIDs{};
    PendingThreadResolutions threads{};

    // One source each; none when the source has nothing new for the record.
    static std::optional<AutofixCandidate> checks(const PullRequestSummary& summary,
                                                  const PullRequestAutomation& state);
    static std::optional<AutofixCandidate> localReview(const LocalReview& review, const std::string& head,
                                                       const PullRequestAutomation& state);
    static std::optional<AutofixCandidate> reviewSummaries(const std::vector<ReviewComment>& comments,
                                                           const std::string& head,
                                                           const PullRequestAutomation& state);
    static std::optional<AutofixCandidate> reviews(const std::vector<ReviewThread>& threads,
                                                   const std::string& head,
                                                   const std::set<std::string>& writers,
                                                   const PullRequestAutomation& state);
    // The one candidate of a round; for a thread in several, the earliest candidate's entry wins.
    static std::optional<AutofixCandidate> combine(const std::vector<AutofixCandidate>& candidates);

    bool operator==(const AutofixCandidate&) const = default;
};

} // namespace corvanta
