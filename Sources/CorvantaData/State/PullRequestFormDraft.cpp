/*
 * Turns a pull-request form draft into a JSON object and back, using the same five keys on both
 * sides.
 */
#include "CorvantaData/State/PullRequestFormDraft.h"

namespace corvanta {

Json toJson(const PullRequestFormDraft& draft) {
    Json object = Json::object();
    json::set(object, "title", draft.title);
    json::set(object, "body", draft.body);
    json::set(object, "template", draft.template_);
    json::set(object, "labels", draft.labels);
    json::set(object, "isDraft", draft.isDraft);
    return object;
}

PullRequestFormDraft pullRequestFormDraftFromJson(const Json& value) {
    // Checked before any key is looked up, so a value of the wrong kind is reported as such.
    json::asObject(value, "pull-request draft");
    PullRequestFormDraft draft;
    draft.title = json::requireString(value, "title");
    draft.body = json::requireString(value, "body");
    draft.template_ = json::requireString(value, "template");
    // A missing list and an empty one give the same draft.
    draft.labels = json::optionalStrings(value, "labels").value_or(std::vector<std::string>{});
    draft.isDraft = json::optionalBool(value, "isDraft").value_or(false);
    return draft;
}

} // namespace corvanta
