/*
 * Converts a repository's feedback defaults to and from a JSON object in which an unset choice is
 * left out as a key rather than written as a null.
 */
#include "CorvantaData/Automation/RepositoryFeedbackDefaults.h"

namespace corvanta {

Json toJson(const RepositoryFeedbackDefaults& defaults) {
    Json object = Json::object();
    if (defaults.reviewer)
        json::set(object, "reviewer", toJson(*defaults.reviewer));
    if (defaults.reviewBot)
        json::set(object, "reviewBot", toJson(*defaults.reviewBot));
    return object;
}

RepositoryFeedbackDefaults repositoryFeedbackDefaultsFromJson(const Json& value) {
    json::asObject(value, "repository feedback defaults");
    RepositoryFeedbackDefaults defaults;
    // An absent key leaves its field empty, so an empty object reads back as default-constructed
    // defaults.
    if (json::has(value, "reviewer"))
        defaults.reviewer = agentKindFromJson(value["reviewer"]);
    if (json::has(value, "reviewBot"))
        defaults.reviewBot = reviewBotFromJson(value["reviewBot"]);
    return defaults;
}

} // namespace corvanta
