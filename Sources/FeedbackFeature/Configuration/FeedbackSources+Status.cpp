/*
 * Turns the state of a pull request's feedback sources into the short texts shown beside them.
 * Each status method is a ladder of early returns in which the first condition that holds decides
 * the text, so the order of the tests is the order of precedence. An empty text means the source
 * is switched off or not selected.
 */
#include "FeedbackFeature/Configuration/FeedbackSources.h"

#include <set>

namespace corvanta {

namespace {

using Kind = AutofixAttempt::Kind;

// Both words carry their own leading space. Only 1 takes the singular, so 0 gives the plural.
std::string counted(std::int64_t count, const char* singular, const char* plural) {
    return std::to_string(count) + (count == 1 ? singular : plural);
}

// A kind missing from the map counts as 0.
std::int64_t countOf(const FeedbackAvailability& available, Kind kind) {
    const auto found = available.counts.find(kind);
    return found == available.counts.end() ? 0 : found->second;
}

std::string comments(std::int64_t count) {
    return count > 0 ? counted(count, " comment", " comments") : "No eligible comments";
}

std::string checksStatus(const PullRequestSummary& summary, const FeedbackAvailability& available) {
    const auto& checks = summary.autofixChecks;
    if (!checks)
        return "Waiting for required checks";
    if (!checks->isComplete()) {
        // GitHub may report a check more than once (a re-run); each name counts once, and a completed
        // check still without a verdict is not finished.
        std::set<std::string> finished;
        // With three required checks, "build" completed twice and "lint" still running, the text
        // is "1/3 required jobs finished".
        for (const auto& result : checks->results)
            if (result.status == "COMPLETED" && !result.conclusion.empty())
                finished.insert(result.name);
        return std::to_string(finished.size()) + "/" + std::to_string(checks->required.size()) +
               " required jobs finished";
    }
    const auto failed = countOf(available, Kind::checks);
    return failed > 0 ? counted(failed, " failed job", " failed jobs") : "No required failures";
}

} // namespace

std::string FeedbackSources::localStatus(const PullRequestAutomation& record,
                                         const std::optional<FeedbackAvailability>& available,
                                         const std::optional<LocalReview>& review, bool reviewing) {
    // Tested before the switch below, so a running review shows even when local reviews are off.
    if (reviewing || (record.collection && record.collection->isPending))
        return "Reviewing\u2026";
    if (!record.autofixLocalReviews)
        return "";
    if (review && review->failure)
        return "Review failed";
    if (available && available->localReview) {
        const auto remaining = available->localReview->remaining();
        return remaining == 0 ? "No findings" : counted(remaining, " finding", " findings");
    }
    if (!review)
        return "Not reviewed";
    // Reached when a review exists and did not fail, but no findings are available for it.
    return "Review again";
}

std::string FeedbackSources::remoteStatus(const PullRequestAutomation& record, AutofixAttempt::Kind kind,
                                          bool selected,
                                          const std::optional<FeedbackAvailability>& available) {
    // Comes before the selection test, so it shows for unselected sources as well.
    if (record.number < 1)
        return "Open a PR first";
    if (!selected)
        return "";
    if (!available || !available->summary)
        return "Loading\u2026";
    if (!available->hasMatchingHead)
        return "Local and GitHub heads differ";
    switch (kind) {
    // This source sums three kinds: 2, 3 and 1 give "6 comments".
    case Kind::githubReview:
        return comments(countOf(*available, Kind::copilot) + countOf(*available, Kind::codeRabbit) +
                        countOf(*available, Kind::githubReview));
    case Kind::checks:
        return checksStatus(*available->summary, *available);
    default:
        return comments(countOf(*available, kind));
    }
}

// Only exactly one round takes the singular; 0 gives "0 rounds".
QString FeedbackSources::roundTitle(int rounds) {
    return QString::number(rounds) + (rounds == 1 ? QStringLiteral(" round") : QStringLiteral(" rounds"));
}

} // namespace corvanta
