/*
 * Stores and restores the user's verdict and note on a finding; the verdict may be absent, but the
 * "notes" key is required, even if its text is empty.
 */
#include "CorvantaDomain/Reviews/ReviewFeedback.h"

namespace corvanta {

Json toJson(const ReviewFeedback& feedback) {
    Json object = Json::object();
    json::setOptional(object, "agrees", feedback.agrees);
    json::set(object, "notes", feedback.notes);
    return object;
}

ReviewFeedback reviewFeedbackFromJson(const Json& value) {
    json::asObject(value, "review feedback");
    return ReviewFeedback{.agrees = json::optionalBool(value, "agrees"),
                          .notes = json::requireString(value, "notes")};
}

} // namespace corvanta
