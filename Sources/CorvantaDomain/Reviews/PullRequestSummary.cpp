/*
 * Turns a pull request summary into what the interface shows and into its stored JSON form, and
 * reads that form back. The status words and the click target are worked out on demand from the
 * stored check fields, so those fields have to change together. The two modifying methods leave
 * the original alone and return an altered copy. Writing and reading use the same key names, so a
 * renamed key has to change on both sides or records already stored lose that value or fail to
 * read.
 */
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

// Optional failures are mentioned only beside a "SUCCESS" state: with 1 the text is "passing; 1
// optional check failing", while "SUCCESS" with 0 gives "success" and "FAILURE" with 2 gives just
// "failure". An empty state stays empty.
std::string PullRequestSummary::checksDescription() const {
    if (checks == "SUCCESS" && optionalFailures >= 1)
        return "passing; " + std::to_string(optionalFailures) + " optional check" +
               (optionalFailures == 1 ? "" : "s") + " failing";
    return unicode::lowercased(checks);
}

std::string PullRequestSummary::checksClickURL() const {
    // With no link or with several there is no single page to prefer, so the page listing the
    // checks is used.
    if (failingCheckLinks.size() == 1)
        return failingCheckLinks.front();
    return checksPageURL();
}

// The body is set even when the new text is empty, so the copy then holds a present, empty body
// instead of an absent one.
PullRequestSummary PullRequestSummary::retitled(std::string newTitle, std::string newBody) const {
    PullRequestSummary copy = *this;
    copy.title = std::move(newTitle);
    copy.body = std::move(newBody);
    return copy;
}

PullRequestSummary PullRequestSummary::awaitingChecks() const {
    PullRequestSummary copy = *this;
    copy.checks = "PENDING";
    // Links, count and autofix data describe the earlier check results, so they go together with
    // the state. A single link left behind would still make checksClickURL open that old check's
    // page. The head commit is kept as it was.
    copy.failingCheckLinks.clear();
    copy.optionalFailures = 0;
    copy.autofixChecks.reset();
    return copy;
}

Json toJson(const PullRequestSummary& s) {
    Json object = Json::object();
    json::set(object, "number", s.number);
    json::set(object, "title", s.title);
    json::set(object, "url", s.url);
    json::set(object, "headBranch", s.headBranch);
    json::set(object, "mergeable", s.mergeable);
    json::set(object, "reviewDecision", s.reviewDecision);
    json::set(object, "checks", s.checks);
    json::set(object, "failingCheckLinks", s.failingCheckLinks);
    json::set(object, "baseBranch", s.baseBranch);
    json::set(object, "state", s.state);
    json::set(object, "isDraft", s.isDraft);
    json::set(object, "hasAutomerge", s.hasAutomerge);
    json::setOptional(object, "author", s.author);
    json::setOptional(object, "body", s.body);
    json::set(object, "isQueued", s.isQueued);
    json::setOptional(object, "closedAt", s.closedAt);
    json::setOptional(object, "headCommit", s.headCommit);
    json::set(object, "awaitsCopilotReview", s.awaitsCopilotReview);
    json::setOptional(object, "copilotReviewedAt", s.copilotReviewedAt);
    json::set(object, "unresolvedComments", s.unresolvedComments);
    json::set(object, "labels", s.labels);
    // The key is written only when there is a value, which lets the reader tell "not known" from a
    // real record by the key's presence.
    if (s.autofixChecks)
        json::set(object, "autofixChecks", toJson(*s.autofixChecks));
    json::setOptional(object, "headRepository", s.headRepository);
    if (s.stackStanding)
        json::set(object, "stackStanding", toJson(*s.stackStanding));
    json::set(object, "optionalFailures", s.optionalFailures);
    return object;
}

PullRequestSummary pullRequestSummaryFromJson(const Json& value) {
    json::asObject(value, "pull request summary");
    PullRequestSummary s;
    // These four keys have no fallback, so a record lacking one fails here before the remaining
    // keys are looked at.
    s.number = json::requireInt(value, "number");
    s.title = json::requireString(value, "title");
    s.url = json::requireString(value, "url");
    s.headBranch = json::requireString(value, "headBranch");
    s.mergeable = json::optionalString(value, "mergeable").value_or("");
    s.reviewDecision = json::optionalString(value, "reviewDecision").value_or("");
    s.checks = json::optionalString(value, "checks").value_or("");
    s.failingCheckLinks =
        json::optionalStrings(value, "failingCheckLinks").value_or(std::vector<std::string>{});
    s.baseBranch = json::optionalString(value, "baseBranch").value_or("");
    // Falls back to "OPEN", matching the member's own default, where the other text fields fall
    // back to empty.
    s.state = json::optionalString(value, "state").value_or("OPEN");
    s.isDraft = json::optionalBool(value, "isDraft").value_or(false);
    s.hasAutomerge = json::optionalBool(value, "hasAutomerge").value_or(false);
    s.author = json::optionalString(value, "author");
    s.body = json::optionalString(value, "body");
    s.isQueued = json::optionalBool(value, "isQueued").value_or(false);
    s.closedAt = json::optionalDate(value, "closedAt");
    s.headCommit = json::optionalString(value, "headCommit");
    s.awaitsCopilotReview = json::optionalBool(value, "awaitsCopilotReview").value_or(false);
    s.copilotReviewedAt = json::optionalDate(value, "copilotReviewedAt");
    s.unresolvedComments = json::optionalInt(value, "unresolvedComments").value_or(0);
    s.labels = json::optionalStrings(value, "labels").value_or(std::vector<std::string>{});
    if (json::has(value, "autofixChecks"))
        s.autofixChecks = autofixChecksFromJson(value["autofixChecks"]);
    s.headRepository = json::optionalString(value, "headRepository");
    if (json::has(value, "stackStanding"))
        s.stackStanding = stackStandingFromJson(value["stackStanding"]);
    s.optionalFailures = json::optionalInt(value, "optionalFailures").value_or(0);
    return s;
}

} // namespace corvanta
