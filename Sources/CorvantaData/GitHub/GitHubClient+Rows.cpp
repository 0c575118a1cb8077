/*
 * Turns gh's pull-request JSON into summaries. The text is first decoded into plain rows, then the
 * required checks are asked for once per base branch, and last each row is joined with the answer
 * for its base. Decoding is all or nothing: one bad row empties the list, so a failed decode looks
 * the same as no pull requests. A base whose required checks are unknown stays distinct from one
 * that requires none.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"

#include <algorithm>
#include <map>

namespace corvanta {

namespace {

// One review of `latestReviews`.
struct ReviewRow {
    std::optional<std::string> authorLogin;
    std::optional<Date> submittedAt;
};

// One object of gh's pull-request JSON, as far as the summaries read it. Nested records that carry
// a single optional text (author, head repository, review request) are kept as that text.
struct PullRequestRow {
    std::optional<std::string> headRepository;
    std::int64_t number = 0;
    std::string title;
    std::string url;
    std::string headRefName;
    std::optional<std::string> headRefOid;
    std::optional<std::string> baseRefName;
    std::optional<std::string> state;
    std::optional<std::string> mergeable;
    std::optional<std::string> reviewDecision;
    std::optional<std::string> authorLogin;
    std::optional<std::string> body;
    std::optional<bool> isDraft;
    bool hasAutoMergeRequest = false;
    std::optional<Date> closedAt;
    // No value differs from an empty list: when checks were not asked for, only a list that is
    // present is graded.
    std::optional<std::vector<GitHubClient::CheckRow>> statusCheckRollup;
    // A request without a login, as for a team, stays in the list as an empty optional.
    std::vector<std::optional<std::string>> reviewRequests;
    std::vector<ReviewRow> latestReviews;
    std::vector<std::string> labels;
};

// The optional text under `key` of the optional object under `outer`.
std::optional<std::string> nestedString(const Json& object, std::string_view outer, std::string_view key) {
    if (!json::has(object, outer))
        return std::nullopt;
    return json::optionalString(json::asObject(object.at(std::string(outer)), outer), key);
}

GitHubClient::CheckRow readCheckRow(const Json& value) {
    const Json& object = json::asObject(value, "statusCheckRollup");
    GitHubClient::CheckRow row;
    row.name = json::optionalString(object, "name");
    row.context = json::optionalString(object, "context");
    row.status = json::optionalString(object, "status");
    row.createdAt = json::optionalString(object, "createdAt");
    row.targetUrl = json::optionalString(object, "targetUrl");
    row.state = json::optionalString(object, "state");
    row.conclusion = json::optionalString(object, "conclusion");
    row.detailsUrl = json::optionalString(object, "detailsUrl");
    return row;
}

ReviewRow readReviewRow(const Json& value) {
    const Json& object = json::asObject(value, "latestReviews");
    return ReviewRow{nestedString(object, "author", "login"), json::optionalDate(object, "submittedAt")};
}

PullRequestRow readRow(const Json& value) {
    const Json& object = json::asObject(value, "pull request");
    PullRequestRow row;
    row.headRepository = nestedString(object, "headRepository", "nameWithOwner");
    // These four are the only top-level fields a row must carry; a missing one throws, and rows()
    // then returns nothing.
    row.number = json::requireInt(object, "number");
    row.title = json::requireString(object, "title");
    row.url = json::requireString(object, "url");
    row.headRefName = json::requireString(object, "headRefName");
    row.headRefOid = json::optionalString(object, "headRefOid");
    row.baseRefName = json::optionalString(object, "baseRefName");
    row.state = json::optionalString(object, "state");
    row.mergeable = json::optionalString(object, "mergeable");
    row.reviewDecision = json::optionalString(object, "reviewDecision");
    row.authorLogin = nestedString(object, "author", "login");
    row.body = json::optionalString(object, "body");
    row.isDraft = json::optionalBool(object, "isDraft");
    // Its content is never read: any value but null means auto-merge is on.
    row.hasAutoMergeRequest = json::has(object, "autoMergeRequest");
    row.closedAt = json::optionalDate(object, "closedAt");
    row.statusCheckRollup =
        json::optionalArray<GitHubClient::CheckRow>(object, "statusCheckRollup", readCheckRow);
    row.reviewRequests =
        json::optionalArray<std::optional<std::string>>(object, "reviewRequests", [](const Json& request) {
            return json::optionalString(json::asObject(request, "reviewRequests"), "login");
        }).value_or(std::vector<std::optional<std::string>>{});
    row.latestReviews = json::optionalArray<ReviewRow>(object, "latestReviews", readReviewRow)
                            .value_or(std::vector<ReviewRow>{});
    row.labels = json::optionalArray<std::string>(object, "labels", [](const Json& label) {
                     return json::requireString(json::asObject(label, "labels"), "name");
                 }).value_or(std::vector<std::string>{});
    return row;
}

// The rows of the text; none at all when any part of it does not decode.
std::vector<PullRequestRow> rows(std::string_view text) {
    try {
        Json document = json::parse(text);
        std::vector<PullRequestRow> result;
        for (const Json& element : json::asArray(document, "pull requests"))
            result.push_back(readRow(element));
        return result;
    } catch (const std::exception&) {
        return {};
    }
}

// A row without a rollup is still graded when checks were asked for, as one with an empty list of
// checks.
bool hasChecksToGrade(const PullRequestRow& row, bool askedForChecks) {
    return askedForChecks || row.statusCheckRollup.has_value();
}

// `required` is null when the required checks of the base are unknown; an empty set means that
// none is required. The pointer is read only during the call.
PullRequestSummary summary(const PullRequestRow& row, const std::set<std::string>* required,
                           bool askedForChecks) {
    PullRequestSummary result;
    result.number = row.number;
    result.title = row.title;
    result.url = row.url;
    result.headBranch = row.headRefName;
    result.mergeable = row.mergeable.value_or("");
    result.reviewDecision = row.reviewDecision.value_or("");

    const std::vector<GitHubClient::CheckRow> noChecks;
    // Refers either to the row's own list or to noChecks, which therefore has to live as long as
    // this reference: it is used again for the autofix checks below.
    const auto& checks = row.statusCheckRollup ? *row.statusCheckRollup : noChecks;
    if (hasChecksToGrade(row, askedForChecks)) {
        // Unknown required checks are graded like an empty set; within this function the
        // difference shows only in autofixChecks, which is then not set.
        auto graded = GitHubClient::rollup(checks, required ? *required : std::set<std::string>{});
        result.checks = std::move(graded.state);
        result.failingCheckLinks = std::move(graded.failingLinks);
        result.optionalFailures = graded.optionalFailures;
    }

    result.baseBranch = row.baseRefName.value_or("");
    // gh prints only the fields it was asked for, so a row without a state is taken as open.
    result.state = row.state.value_or("OPEN");
    result.isDraft = row.isDraft.value_or(false);
    result.hasAutomerge = row.hasAutoMergeRequest;
    result.author = row.authorLogin;
    result.body = row.body;
    // The rows carry neither of these two values, so they start at zero and false here.
    result.unresolvedComments = 0;
    result.isQueued = false;
    result.closedAt = row.closedAt;
    result.headCommit = row.headRefOid;
    result.awaitsCopilotReview =
        std::any_of(row.reviewRequests.begin(), row.reviewRequests.end(),
                    [](const auto& login) { return matches(ReviewBot::copilot, login); });
    // Keeps the latest dated Copilot review: of 10:00, 12:00 and 11:00, the second replaces the
    // first and the third is passed over. Without such a review copilotReviewedAt is not set.
    for (const auto& review : row.latestReviews) {
        if (!review.submittedAt || !matches(ReviewBot::copilot, review.authorLogin))
            continue;
        if (!result.copilotReviewedAt || *result.copilotReviewedAt < *review.submittedAt)
            result.copilotReviewedAt = review.submittedAt;
    }
    result.labels = row.labels;
    // Sorted so that the order in which gh lists the labels does not make two summaries differ.
    std::sort(result.labels.begin(), result.labels.end());
    // Also runs for a row that was not graded, if another row on the same base had its required
    // checks looked up; the results are then empty.
    if (required) {
        std::vector<AutofixCheck> results;
        results.reserve(checks.size());
        for (const auto& check : checks)
            results.push_back(GitHubClient::autofixCheck(check));
        result.autofixChecks = AutofixChecks::make(*required, results);
    }
    result.headRepository = row.headRepository;
    return result;
}

} // namespace

std::vector<PullRequestSummary>
GitHubClient::summaries(std::string_view json, const RequiredChecks& requiredChecks, bool askedForChecks) {
    auto decoded = rows(json);

    // Bases of rows with nothing to grade add no question. Two graded rows on main and one on dev
    // give two questions.
    std::set<std::string> bases;
    for (const auto& row : decoded) {
        if (hasChecksToGrade(row, askedForChecks) && row.baseRefName)
            bases.insert(*row.baseRefName);
    }
    // One question per base branch, however many rows share it.
    std::map<std::string, std::set<std::string>> required;
    if (requiredChecks) {
        for (const auto& base : bases) {
            // A base without an answer gets no entry, which the lookup below turns into a null
            // pointer.
            if (auto names = requiredChecks(base))
                required.emplace(base, std::move(*names));
        }
    }

    std::vector<PullRequestSummary> result;
    result.reserve(decoded.size());
    for (const auto& row : decoded) {
        auto found = required.find(row.baseRefName.value_or(""));
        // The pointer leads into `required`, which must not change while the summaries are built.
        result.push_back(summary(row, found == required.end() ? nullptr : &found->second, askedForChecks));
    }
    return result;
}

} // namespace corvanta
