/*
 * Maps loop results to fixed words and back, for JSON too; `rawValue` is the single source of the
 * spelling.
 */
#include "CorvantaData/Automation/FeedbackLoopResult.h"

namespace corvanta {

std::string_view rawValue(FeedbackLoopResult result) {
    switch (result) {
    case FeedbackLoopResult::finished:
        return "Finished";
    case FeedbackLoopResult::stopped:
        return "Stopped";
    case FeedbackLoopResult::failed:
        return "Failed";
    }
    // Reached only by a value outside the enumerators, which then counts as failed.
    return "Failed";
}

std::optional<FeedbackLoopResult> feedbackLoopResultFromRawValue(std::string_view text) {
    // A new enumerator must be added to this list too, or its word would be written but refused on
    // reading.
    for (auto result :
         {FeedbackLoopResult::finished, FeedbackLoopResult::stopped, FeedbackLoopResult::failed})
        if (rawValue(result) == text)
            return result;
    return std::nullopt;
}

Json toJson(FeedbackLoopResult result) {
    return Json(std::string(rawValue(result)));
}

FeedbackLoopResult feedbackLoopResultFromJson(const Json& value) {
    auto text = json::asString(value, "loopResult");
    auto result = feedbackLoopResultFromRawValue(text);
    if (!result)
        throw JsonError("Unknown loop result \"" + text + "\"");
    return *result;
}

} // namespace corvanta
