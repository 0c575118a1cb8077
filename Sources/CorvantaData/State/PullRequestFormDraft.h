#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <string>
#include <vector>

namespace corvanta {

// The unsent contents of the pull-request create or edit form, kept until the form is sent or cleared.
struct PullRequestFormDraft {
    std::string title;
    std::string body;
    std::string template_; // the pull-request template the form was filled from; JSON key "template"
    std::vector<std::string> labels;
    bool isDraft = false;

    bool operator==(const PullRequestFormDraft&) const = default;
};

Json toJson(const PullRequestFormDraft& draft);
// "title", "body" and "template" are required; missing or null "labels" and "isDraft" read as
// empty and false. Throws JsonError otherwise.
PullRequestFormDraft pullRequestFormDraftFromJson(const Json& value);

} // namespace corvanta
