/*
 * Reads a pull request's review threads and their comments through GraphQL. conversationThreads
 * calls reviewThreads, which runs the paginated thread query, has `threads` decode the pages, and
 * reads a thread again with reviewThreadComments when its comments filled the page. Decoding is
 * strict: a missing required field or a page without data fails the whole read instead of silently
 * dropping threads. conversationThreads turns such an error into a description and falls back to
 * restThreads.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubNames.h"
#include "CorvantaData/GitHub/ThreadDecodeError.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

namespace {

// GitHub reads 100 threads a page and 100 comments a thread; a thread that filled its page may have
// more.
constexpr std::size_t commentPage = 100;

ReviewThreadComment threadComment(const Json& value) {
    const Json& node = json::asObject(value, "comment");
    ReviewThreadComment comment;
    comment.id = json::optionalString(node, "id");
    comment.body = json::requireString(node, "body");
    // A comment without an author stays in the thread under "unknown"; an author without a login
    // is an error.
    if (json::has(node, "author")) {
        const Json& author = json::asObject(node.at("author"), "author");
        comment.author = json::requireString(author, "login");
        comment.authorType = json::optionalString(author, "type");
    } else {
        comment.author = "unknown";
    }
    return comment;
}

// The comments of a "comments" connection, null entries left out.
std::vector<ReviewThreadComment> threadComments(const Json& connection) {
    const Json& object = json::asObject(connection, "comments");
    std::vector<ReviewThreadComment> comments;
    for (const Json& node : json::asArray(json::require(object, "nodes"), "nodes")) {
        // A GraphQL list may hold null entries; decoding one as a comment would fail the whole
        // answer.
        if (!node.is_null())
            comments.push_back(threadComment(node));
    }
    return comments;
}

ReviewThread thread(const Json& value) {
    const Json& node = json::asObject(value, "thread");
    auto id = json::requireString(node, "id");
    bool isResolved = json::requireBool(node, "isResolved");
    auto path = json::requireString(node, "path");
    auto line = json::optionalInt(node, "line");
    auto comments = threadComments(json::require(node, "comments"));
    // The id is passed twice, as the thread's identity and as its resolve id. It is copied, not
    // moved, because both uses need it.
    return ReviewThread::make(id, std::move(path), line, isResolved, std::move(comments), id);
}

// hasData tells a page that carried no data, which `threads` rejects, from a page that simply
// holds no threads.
struct ThreadsPage {
    bool hasData = false;
    std::vector<ReviewThread> threads;
};

ThreadsPage threadsPage(const Json& value) {
    const Json& page = json::asObject(value, "page");
    ThreadsPage decoded;
    if (!json::has(page, "data"))
        return decoded;
    decoded.hasData = true;
    const Json& data = json::asObject(page.at("data"), "data");
    // Data without a repository, or below without a pull request, reads as a page with no threads.
    // Once the pull request is there, its "reviewThreads" and their "nodes" are required.
    if (!json::has(data, "repository"))
        return decoded;
    const Json& repository = json::asObject(data.at("repository"), "repository");
    if (!json::has(repository, "pullRequest"))
        return decoded;
    const Json& pullRequest = json::asObject(repository.at("pullRequest"), "pullRequest");
    const Json& connection = json::asObject(json::require(pullRequest, "reviewThreads"), "reviewThreads");
    for (const Json& node : json::asArray(json::require(connection, "nodes"), "nodes")) {
        if (!node.is_null())
            decoded.threads.push_back(thread(node));
    }
    return decoded;
}

// At most `count` user-perceived characters of the text.
std::string prefix(std::string_view text, std::size_t count) {
    // Cuts at a character boundary, so no multi-byte character is split. The start and end of the
    // text count as boundaries: with a count of 300, 300 characters have 301 and stay whole, while
    // 301 have 302 and are cut at boundaries[300].
    auto boundaries = unicode::graphemeBoundaries(text);
    if (boundaries.size() <= count + 1)
        return std::string(text);
    return std::string(text.substr(0, boundaries[count]));
}

} // namespace

// gh's --paginate needs both the $endCursor variable and the pageInfo fields to ask for the next
// page. It moves through the threads only: each thread brings just its last 100 comments. The
// alias "type" is the key threadComment reads.
const std::string& GitHubClient::threadsQuery() {
    static const std::string query =
        "query($owner: String!, $name: String!, $number: Int!, $endCursor: String) { repository(owner: "
        "$owner, name: $name) { pullRequest(number: $number) { reviewThreads(first: 100, after: "
        "$endCursor) { pageInfo { hasNextPage endCursor } nodes { id isResolved path line comments(last: "
        "100) { nodes { id author { login type: __typename } body } } } } } } }";
    return query;
}

// Here the cursor belongs to the comments, so pagination walks one thread from its first comment
// to its last.
const std::string& GitHubClient::threadCommentsQuery() {
    static const std::string query =
        "query($id: ID!, $endCursor: String) { node(id: $id) { ... on PullRequestReviewThread { "
        "comments(first: 100, after: $endCursor) { pageInfo { hasNextPage endCursor } nodes { id author "
        "{ login type: __typename } body } } } } }";
    return query;
}

std::vector<ReviewThread> GitHubClient::threads(std::string_view json) {
    std::vector<ThreadsPage> pages;
    try {
        Json document = json::parse(json);
        // With --slurp gh wraps the pages in an outer array; a lone page is an object. Trimming
        // first keeps leading blanks from hiding the bracket.
        if (unicode::trimmed(json).starts_with('[')) {
            for (const Json& page : json::asArray(document, "pages"))
                pages.push_back(threadsPage(page));
        } else {
            pages.push_back(threadsPage(document));
        }
    } catch (const JsonError& error) {
        throw ThreadDecodeError("reviewThreads answer did not decode: " + prefix(error.what(), 300));
    }
    // An empty list of pages is an error, not a pull request without threads.
    if (pages.empty())
        throw ThreadDecodeError("the reviewThreads answer carried no data");
    std::vector<ReviewThread> found;
    for (auto& page : pages) {
        // One page without data rejects the whole answer, so a caller never takes part of the
        // threads for all of them.
        if (!page.hasData)
            throw ThreadDecodeError("the reviewThreads answer carried no data");
        for (auto& thread : page.threads)
            found.push_back(std::move(thread));
    }
    return found;
}

// Both name checks come before the thread query is run. The number goes with -F, which gh turns
// into the integer that $number: Int! demands; -f keeps owner and name as strings even if they are
// all digits.
std::vector<ReviewThread> GitHubClient::reviewThreads(const std::string& repositoryPath,
                                                      std::int64_t number) const {
    auto name = fullName(repositoryPath);
    if (!name)
        throw ThreadDecodeError("the repository's GitHub name is unknown; is origin set?");
    auto parts = githubnames::ownerAndName(*name);
    if (!parts)
        throw ThreadDecodeError("unexpected repository name shape: " + *name);

    // Owner, name and number travel as variables, never inside the query's text.
    auto result =
        gh({"api", "graphql", "--paginate", "--slurp", "-f", "query=" + threadsQuery(), "-f",
            "owner=" + parts->first, "-f", "name=" + parts->second, "-F", "number=" + std::to_string(number)},
           repositoryPath, false);
    auto found = threads(result.standardOutput);
    for (auto& thread : found) {
        // commentPage must equal the "last: 100" in threadsQuery. A thread with 99 comments is
        // kept as it is; one with 100 is read again, even if that was all of them.
        if (thread.comments.size() != commentPage)
            continue;
        // The thread is rebuilt with the full comments and its other values unchanged. An error in
        // this second read ends the whole call, not just this thread.
        thread = ReviewThread::make(thread.id, thread.path, thread.line, thread.isResolved,
                                    reviewThreadComments(repositoryPath, thread.id), thread.resolveID);
    }
    return found;
}

std::vector<ReviewThreadComment> GitHubClient::reviewThreadComments(const std::string& repositoryPath,
                                                                    const std::string& threadID) const {
    auto result = gh({"api", "graphql", "--paginate", "--slurp", "-f", "query=" + threadCommentsQuery(), "-f",
                      "id=" + threadID},
                     repositoryPath, false);
    // A JsonError leaves this method as it is, unlike in `threads`, which wraps it in a
    // ThreadDecodeError.
    Json document = json::parse(result.standardOutput);
    const Json& pages = json::asArray(document, "pages");
    // Every page is read before any is judged, so a page that does not decode is reported as such.
    std::vector<std::optional<std::vector<ReviewThreadComment>>> decoded;
    for (const Json& value : pages) {
        const Json& page = json::asObject(value, "page");
        if (!json::has(page, "data")) {
            // An empty optional marks the page as incomplete for the check after the loop.
            decoded.emplace_back();
            continue;
        }
        const Json& data = json::asObject(page.at("data"), "data");
        // A missing node counts as incomplete data here, whereas threadsPage takes a missing
        // repository as no threads.
        if (!json::has(data, "node")) {
            decoded.emplace_back();
            continue;
        }
        const Json& node = json::asObject(data.at("node"), "node");
        decoded.emplace_back(threadComments(json::require(node, "comments")));
    }
    if (decoded.empty())
        throw ThreadDecodeError("the review comment pages carried incomplete data");
    std::vector<ReviewThreadComment> comments;
    for (auto& page : decoded) {
        // As in `threads`, one incomplete page rejects the lot, so a shortened comment list is
        // never returned.
        if (!page)
            throw ThreadDecodeError("the review comment pages carried incomplete data");
        for (auto& comment : *page)
            comments.push_back(std::move(comment));
    }
    return comments;
}

// The fallback runs in two cases: the query failed, and its error text goes along with the rebuilt
// threads, or it succeeded with no threads, and `failure` stays unset. Threads from the query are
// returned without asking the REST endpoint.
ConversationThreads GitHubClient::conversationThreads(const std::string& repositoryPath,
                                                      std::int64_t number) const {
    std::optional<std::string> failure;
    try {
        auto found = reviewThreads(repositoryPath, number);
        if (!found.empty())
            return ConversationThreads{std::move(found), std::nullopt};
    } catch (const std::exception& error) {
        failure = error.what();
    }
    return ConversationThreads{restThreads(repositoryPath, number), std::move(failure)};
}

} // namespace corvanta
