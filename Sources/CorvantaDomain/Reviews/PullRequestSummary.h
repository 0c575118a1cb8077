#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Repositories/StackStanding.h"
#include "CorvantaDomain/Reviews/AutofixChecks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The one record of a GitHub pull request that the sidebar, panels, review screen, automation and
// launch forms read. Cached in the state document, so reading tolerates keys that older records lack.
struct PullRequestSummary {
    std::int64_t number = 0;
    std::string title{};
    std::string url{};
    std::string headBranch{};
    std::string mergeable{};      // "MERGEABLE", "CONFLICTING", ...; empty when unknown
    std::string reviewDecision{}; // "APPROVED", "REVIEW_REQUIRED", ...; empty when none
    std::string checks{};         // "SUCCESS", "FAILURE", "PENDING"; empty when no check applies
    std::vector<std::string> failingCheckLinks{};
    std::string baseBranch{};
    std::string state = "OPEN"; // "OPEN", "CLOSED" or "MERGED"
    bool isDraft = false;
    bool hasAutomerge = false;
    std::optional<std::string> author{};
    std::optional<std::string> body{};
    bool isQueued = false;
    std::optional<Date> closedAt{};
    std::optional<std::string> headCommit{};
    bool awaitsCopilotReview = false;
    std::optional<Date> copilotReviewedAt{};
    std::int64_t unresolvedComments = 0;
    std::vector<std::string> labels{};
    // Present only when the base branch's required checks were known.
    std::optional<AutofixChecks> autofixChecks{};
    std::optional<std::string> headRepository{}; // "owner/name"
    std::optional<StackStanding> stackStanding{};
    std::int64_t optionalFailures = 0; // failing checks that are not required

    std::int64_t id() const { return number; }
    std::string reference() const { return "#" + std::to_string(number); }
    bool hasFailingChecks() const { return checks == "FAILURE"; }
    // The checks badge's words: "passing; 2 optional checks failing", else the state in lower case.
    std::string checksDescription() const;
    std::string checksPageURL() const { return url + "/checks"; }
    // The single failing check's page, else the checks page.
    std::string checksClickURL() const;

    PullRequestSummary retitled(std::string newTitle, std::string newBody) const;
    // As painted right after a push: no verdict for the new head yet.
    PullRequestSummary awaitingChecks() const;

    bool operator==(const PullRequestSummary&) const = default;
};

Json toJson(const PullRequestSummary& summary);
// Requires "number", "title", "url" and "headBranch"; other keys default when missing or null, but
// a present value of the wrong type fails the whole reading.
PullRequestSummary pullRequestSummaryFromJson(const Json& value);

} // namespace corvanta
