/*
 * Rebuilds review threads from GitHub's flat REST list of inline comments, and resolves or reopens
 * threads through GraphQL. restThreads fetches the comments and passes the answer to
 * threadsFromRESTJSON, which groups them by the comment they answer. Failures on that path end in
 * an empty list, whereas setThreadResolved lets them reach its caller.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaDomain/Json/Json.h"

#include <map>

namespace corvanta {

namespace {

struct InlineComment {
    std::int64_t id = 0;
    std::optional<std::string> path;
    std::optional<std::int64_t> line;
    std::optional<std::int64_t> originalLine;
    std::optional<std::int64_t> inReplyToID;
    std::optional<std::string> body;
    std::optional<std::string> login;
};

// Only the id is required, along with the login when there is a user; the other fields may be
// absent and get their defaults in threadsFromRESTJSON.
InlineComment inlineComment(const Json& value) {
    const Json& object = json::asObject(value, "comment");
    InlineComment comment;
    comment.id = json::requireInt(object, "id");
    comment.path = json::optionalString(object, "path");
    comment.line = json::optionalInt(object, "line");
    comment.originalLine = json::optionalInt(object, "original_line");
    comment.inReplyToID = json::optionalInt(object, "in_reply_to_id");
    comment.body = json::optionalString(object, "body");
    if (json::has(object, "user"))
        comment.login = json::requireString(json::asObject(object.at("user"), "user"), "login");
    return comment;
}

} // namespace

std::vector<ReviewThread> GitHubClient::threadsFromRESTJSON(std::string_view json) {
    std::vector<InlineComment> comments;
    try {
        Json document = json::parse(json);
        for (const Json& value : json::asArray(document, "comments"))
            comments.push_back(inlineComment(value));
    } catch (const JsonError&) {
        // One comment that does not decode discards those already read, so a partial list is never
        // grouped.
        return {};
    }

    struct Place {
        std::string path;
        std::optional<std::int64_t> line;
    };
    // Keeps the threads in the order their first comment appeared; the maps alone would sort them
    // by id.
    std::vector<std::int64_t> roots;
    std::map<std::int64_t, Place> places;
    std::map<std::int64_t, std::vector<ReviewThreadComment>> grouped;
    for (auto& comment : comments) {
        // A reply joins the comment it answers; that comment's own reply chain is not followed.
        auto root = comment.inReplyToID.value_or(comment.id);
        // The first comment seen for a root sets the thread's place, even if it is a reply whose
        // root is not in the list. Comment 10 and a later reply to it form one thread, "rest-10",
        // placed where 10 is.
        if (!places.contains(root)) {
            roots.push_back(root);
            places[root] =
                Place{comment.path.value_or(""), comment.line ? comment.line : comment.originalLine};
        }
        grouped[root].push_back(
            ReviewThreadComment::make(comment.login.value_or("unknown"), comment.body.value_or("")));
    }

    std::vector<ReviewThread> threads;
    for (auto root : roots) {
        const auto& place = places[root];
        threads.push_back(ReviewThread::make("rest-" + std::to_string(root), place.path, place.line, false,
                                             std::move(grouped[root]), std::string()));
    }
    return threads;
}

std::vector<ReviewThread> GitHubClient::restThreads(const std::string& repositoryPath,
                                                    std::int64_t number) const {
    std::string answer;
    try {
        // Within the 60 seconds gh may repeat its cached answer, so a comment posted just now can
        // be absent.
        answer = gh({"api", "repos/{owner}/{repo}/pulls/" + std::to_string(number) + "/comments?per_page=100",
                     "--cache", "60s"},
                    repositoryPath, false)
                     .standardOutput;
    } catch (const std::exception&) {
        // Without the comments there is nothing to rebuild.
    }
    // After a failed read `answer` is still empty, and text that does not decode gives no threads.
    return threadsFromRESTJSON(answer);
}

void GitHubClient::setThreadResolved(const std::string& repositoryPath, const std::string& threadID,
                                     bool resolved) const {
    if (threadID.empty())
        throw GitHubInputError("This thread was rebuilt from the pull request's review comments, so GitHub "
                               "cannot resolve or reopen it from here.");
    // The two mutations take the same input, and the thread id travels as a variable, not as part
    // of the query text.
    const std::string mutation =
        resolved ? "mutation($id: ID!) { resolveReviewThread(input: { threadId: $id }) { thread { id } } }"
                 : "mutation($id: ID!) { unresolveReviewThread(input: { threadId: $id }) { thread { id } } }";
    // The answer is not read: success means that gh did not fail, and a failed run throws.
    gh({"api", "graphql", "-f", "query=" + mutation, "-f", "id=" + threadID}, repositoryPath, false);
}

} // namespace corvanta
