/*
 * Builds review threads, renders them as plain text and converts them to and from JSON. The
 * single-thread text and the multi-file digest share one helper for the comment texts, so a change
 * to it alters both.
 */
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <map>

namespace corvanta {

namespace {

// Line feeds go only between comments, with none at the end; a thread without comments gives an
// empty string.
std::string commentTexts(const ReviewThread& thread) {
    std::string text;
    for (std::size_t i = 0; i < thread.comments.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += thread.comments[i].asText();
    }
    return text;
}

} // namespace

ReviewThread ReviewThread::make(std::string id, std::string path, std::optional<std::int64_t> line,
                                bool isResolved, std::vector<ReviewThreadComment> comments,
                                std::optional<std::string> resolveID,
                                std::optional<std::string> codeContext) {
    // The fallback copies the id, so this has to run before the id is moved from below. The braces
    // there fill the members by position, in declaration order and not in parameter order;
    // swapping two of the strings would still compile.
    std::string resolve = resolveID ? std::move(*resolveID) : id;
    return ReviewThread{std::move(id), std::move(resolve),     std::move(path),    line,
                        isResolved,    std::move(codeContext), std::move(comments)};
}

std::string ReviewThread::asText() const {
    std::string text = path;
    if (line)
        text += ":" + std::to_string(*line);
    return text + "\n" + commentTexts(*this);
}

std::string ReviewThread::digest(const std::vector<ReviewThread>& threads) {
    std::vector<std::string> paths;
    std::map<std::string, std::vector<std::string>> entries;
    for (const auto& thread : threads) {
        // The map sorts by path, so a separate list remembers the order of first appearance; a
        // path joins it only when its map entry is new.
        auto [it, inserted] = entries.try_emplace(thread.path);
        if (inserted)
            paths.push_back(thread.path);
        std::string entry = thread.line ? ":" + std::to_string(*thread.line) + " " : std::string();
        it->second.push_back(entry + commentTexts(thread));
    }
    std::string digest;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            digest += "\n\n";
        digest += paths[i];
        digest += '\n';
        const auto& list = entries[paths[i]];
        for (std::size_t j = 0; j < list.size(); ++j) {
            if (j > 0)
                digest += '\n';
            digest += list[j];
        }
    }
    return digest;
}

Json toJson(const ReviewThread& thread) {
    Json object = Json::object();
    json::set(object, "id", thread.id);
    json::set(object, "resolveID", thread.resolveID);
    json::set(object, "path", thread.path);
    json::setOptional(object, "line", thread.line);
    json::set(object, "isResolved", thread.isResolved);
    json::setOptional(object, "codeContext", thread.codeContext);
    Json comments = Json::array();
    for (const auto& comment : thread.comments)
        comments.push_back(toJson(comment));
    json::set(object, "comments", std::move(comments));
    return object;
}

ReviewThread reviewThreadFromJson(const Json& value) {
    json::asObject(value, "review thread");
    // "resolveID" is required here, without the fallback to the thread's id that make applies. A
    // comment that fails to read fails the whole thread.
    return ReviewThread{
        .id = json::requireString(value, "id"),
        .resolveID = json::requireString(value, "resolveID"),
        .path = json::requireString(value, "path"),
        .line = json::optionalInt(value, "line"),
        .isResolved = json::requireBool(value, "isResolved"),
        .codeContext = json::optionalString(value, "codeContext"),
        .comments = json::requireArray<ReviewThreadComment>(value, "comments", reviewThreadCommentFromJson),
    };
}

} // namespace corvanta
