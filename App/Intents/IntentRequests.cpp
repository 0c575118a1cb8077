#include "Intents/IntentRequests.h"

#include "Intents/IntentServer.h"
#include "Intents/RepositoryQuery.h"
#include "Intents/SidebarGroups.h"
#include "Intents/WorktreeQuery.h"

namespace corvanta {

namespace {

template <class Query> Json entitiesOf(const Query& query, const std::optional<std::string>& match) {
    Json list = Json::array();
    for (const auto& entity : match ? query.entitiesMatching(*match) : query.suggestedEntities())
        list.push_back(toJson(entity));
    return Json{{"entities", std::move(list)}};
}

} // namespace

Json answerIntentRequest(const Json& request, const std::vector<RepositoryGroup>& groups) {
    std::string intent;
    std::optional<std::string> match;
    try {
        intent = json::requireString(request, "intent");
        match = json::optionalString(request, "match");
    } catch (const JsonError&) {
        throw IntentError("The request names no intent.");
    }
    if (intent == "repositories")
        return entitiesOf(RepositoryQuery(groups), match);
    if (intent == "worktrees")
        return entitiesOf(WorktreeQuery(groups), match);
    throw IntentError("Corvanta does not know the request \"" + intent + "\".");
}

Json answerIntentRequest(const Json& request) {
    return answerIntentRequest(request, sidebarGroups());
}

} // namespace corvanta
