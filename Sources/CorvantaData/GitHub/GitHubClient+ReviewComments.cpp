/*
 * Merges a pull request's reviews and its conversation comments into one list of events. Two gh
 * reads run at the same time, the comments on a second thread and the reviews on the caller's, and
 * both outputs go through the same page decoder. Afterwards the sign of the id tells the sources
 * apart: reviews keep theirs, comments have it negated.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <exception>
#include <limits>
#include <thread>

namespace corvanta {

namespace {

struct User {
    std::string login;
    std::string type;
};

// Only COMMENTED matters here, since a review in another state is kept without text anyway.
bool isBotReview(const std::string& state, const std::optional<User>& user) {
    if (state != "COMMENTED" || !user || user->type != "Bot")
        return false;
    for (auto bot : allReviewBots) {
        if (matches(bot, user->login))
            return true;
    }
    return false;
}

// The event of one row; none for a review or comment that says nothing.
std::optional<ReviewComment> event(const Json& value) {
    const Json& row = json::asObject(value, "row");
    auto id = json::requireInt(row, "id");
    std::optional<User> user;
    if (json::has(row, "user")) {
        const Json& object = json::asObject(row.at("user"), "user");
        user = User{json::requireString(object, "login"), json::requireString(object, "type")};
    }
    auto body = json::optionalString(row, "body");
    auto state = json::optionalString(row, "state").value_or("");
    auto nodeID = json::optionalString(row, "node_id");
    auto commit = json::optionalString(row, "commit_id");
    auto submittedAt = json::optionalDate(row, "submitted_at");
    auto updatedAt = json::optionalDate(row, "updated_at");
    // Conversation comments are told apart by a negated id, which the smallest id has not.
    if (state.empty() && id == std::numeric_limits<std::int64_t>::min())
        throw JsonError("\"id\": out of range");

    auto trimmed = std::string(unicode::trimmed(body.value_or("")));
    // A bot's review is an event even without text: it tells that the bot has finished.
    if (trimmed.empty() && (state.empty() || state == "COMMENTED") && !isBotReview(state, user))
        return std::nullopt;

    ReviewComment comment;
    // A row without a state is a conversation comment: its id 42 becomes -42, so it cannot collide
    // with review 42.
    comment.id = state.empty() ? -id : id;
    comment.author = user ? user->login : "unknown";
    comment.body = std::move(trimmed);
    comment.kind = state;
    comment.nodeID = std::move(nodeID);
    if (user)
        comment.authorType = user->type;
    comment.commit = std::move(commit);
    // Where submitted_at is missing the last update stands in, so an edited comment takes the date
    // of its edit.
    comment.date = submittedAt ? submittedAt : updatedAt;
    return comment;
}

} // namespace

std::vector<ReviewComment> GitHubClient::reviewComments(std::string_view json) {
    Json document = json::parse(json);
    std::vector<ReviewComment> events;
    // gh's --slurp wraps the pages in an outer array, so [[a, b], [c]] gives up to three events in
    // that order. A row that fails to decode throws, and the whole list is lost.
    for (const Json& page : json::asArray(document, "pages")) {
        for (const Json& row : json::asArray(page, "page")) {
            if (auto found = event(row))
                events.push_back(std::move(*found));
        }
    }
    return events;
}

std::vector<ReviewComment> GitHubClient::reviewComments(const std::string& repositoryPath,
                                                        std::int64_t number, std::stop_token stop) const {
    auto path = [&](std::string_view kind, std::string_view what) {
        return "repos/{owner}/{repo}/" + std::string(kind) + "/" + std::to_string(number) + "/" +
               std::string(what) + "?per_page=100";
    };
    std::vector<std::string> reviewWords{"api", path("pulls", "reviews"), "--paginate", "--slurp"};
    std::vector<std::string> commentWords{"api", path("issues", "comments"), "--paginate", "--slurp"};

    // Both variables are declared before the thread that writes them, so they outlive it, and they
    // are read only after the join.
    std::vector<ReviewComment> comments;
    std::exception_ptr commentsError;
    std::jthread commentsRead([&](std::stop_token own) {
        try {
            auto result = gh(commentWords, repositoryPath, RunOptions{false, std::nullopt, own});
            comments = reviewComments(result.standardOutput);
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is carried
            // over and rethrown after the join.
            commentsError = std::current_exception();
        }
    });
    // The caller's stop request reaches the comments' read as well.
    std::stop_callback forward(stop, [&] { commentsRead.request_stop(); });

    std::vector<ReviewComment> events;
    try {
        auto result = gh(reviewWords, repositoryPath, RunOptions{false, std::nullopt, stop});
        events = reviewComments(result.standardOutput);
    } catch (...) {
        // Without the reviews the call fails, so the comments' read is told to stop rather than
        // waited out; an error of its own is dropped.
        commentsRead.request_stop();
        commentsRead.join();
        throw;
    }
    commentsRead.join();
    if (commentsError)
        std::rethrow_exception(commentsError);
    // Reviews come first, then comments; the list is not sorted by date.
    events.insert(events.end(), std::make_move_iterator(comments.begin()),
                  std::make_move_iterator(comments.end()));
    return events;
}

GitHubClient::Conversation GitHubClient::conversation(const std::string& repositoryPath,
                                                      std::int64_t number) const {
    // The detail is read to its end first, so a failure there starts neither of the two list
    // reads.
    auto detail = pullRequestDetail(repositoryPath, number);
    return Conversation{std::move(detail.body), reviewComments(repositoryPath, number)};
}

} // namespace corvanta
