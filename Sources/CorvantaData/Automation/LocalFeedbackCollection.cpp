/*
 * Writes one local feedback collection to a JSON object and reads it back, with both functions
 * using the same key names. The identifying texts are required on reading, while the outcome of
 * the run may be missing because it exists only once the run has produced something.
 */
#include "CorvantaData/Automation/LocalFeedbackCollection.h"

namespace corvanta {

Json toJson(const LocalFeedbackCollection& collection) {
    Json object = Json::object();
    json::set(object, "id", collection.id);
    json::set(object, "revision", collection.revision);
    json::set(object, "configuration", collection.configuration);
    json::set(object, "isPending", collection.isPending);
    // An unset review writes no key, and the reader's json::has test then leaves the member empty.
    if (collection.review)
        json::set(object, "review", toJson(*collection.review));
    json::setOptional(object, "failure", collection.failure);
    return object;
}

LocalFeedbackCollection localFeedbackCollectionFromJson(const Json& value) {
    json::asObject(value, "collection");
    LocalFeedbackCollection collection;
    collection.id = json::requireString(value, "id");
    collection.revision = json::requireString(value, "revision");
    collection.configuration = json::requireString(value, "configuration");
    collection.isPending = json::optionalBool(value, "isPending").value_or(true);
    if (json::has(value, "review"))
        collection.review = localReviewFromJson(value["review"]);
    collection.failure = json::optionalString(value, "failure");
    return collection;
}

} // namespace corvanta
