/*
 * Writes one conversation entry as a JSON object and reads it back under the same keys.
 */
#include "CorvantaDomain/Reviews/ReviewComment.h"

namespace corvanta {

Json toJson(const ReviewComment& comment) {
    Json object = Json::object();
    json::set(object, "id", comment.id);
    json::set(object, "author", comment.author);
    json::set(object, "body", comment.body);
    json::set(object, "kind", comment.kind);
    json::setOptional(object, "nodeID", comment.nodeID);
    json::setOptional(object, "authorType", comment.authorType);
    json::setOptional(object, "commit", comment.commit);
    json::setOptional(object, "date", comment.date);
    return object;
}

ReviewComment reviewCommentFromJson(const Json& value) {
    json::asObject(value, "review comment");
    // Designated initialisers have to follow the order in which the struct declares its members,
    // and they are evaluated in that order, so the first bad key listed here is the one that
    // throws. "kind" must be present even when it is empty, as it is for conversation comments.
    return ReviewComment{
        .id = json::requireInt(value, "id"),
        .author = json::requireString(value, "author"),
        .body = json::requireString(value, "body"),
        .kind = json::requireString(value, "kind"),
        .nodeID = json::optionalString(value, "nodeID"),
        .authorType = json::optionalString(value, "authorType"),
        .commit = json::optionalString(value, "commit"),
        .date = json::optionalDate(value, "date"),
    };
}

} // namespace corvanta
