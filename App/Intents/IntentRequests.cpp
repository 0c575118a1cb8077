/*
 * Turns one parsed request into its JSON answer: it reads the intent's name, waits for a dashboard
 * that has not loaded yet, copies its groups and runs the branch the name selects. The listing
 * intents work on that copy, while the intents that act on the application get the whole context.
 * Failures found here are thrown as IntentError, which IntentServer turns into an error reply.
 */
#include "Intents/IntentRequests.h"

#include "DashboardFeature/Model/DashboardModel.h"
#include "Intents/IntentServer.h"
#include "Intents/RepositoryQuery.h"
#include "Intents/ShowWorktreeIntent.h"
#include "Intents/StartSessionIntent.h"
#include "Intents/WhatNeedsMeIntent.h"
#include "Intents/WorktreeQuery.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace corvanta {

namespace {

template <class Query> Json entitiesOf(const Query& query, const std::optional<std::string>& match) {
    Json list = Json::array();
    // Without a match the query's suggestions are listed. An empty text still counts as a match
    // and is searched for, not treated as left out.
    for (const auto& entity : match ? query.entitiesMatching(*match) : query.suggestedEntities())
        list.push_back(toJson(entity));
    return Json{{"entities", std::move(list)}};
}

std::string field(const Json& request, std::string_view key) {
    try {
        return json::requireString(request, key);
    } catch (const JsonError&) {
        throw IntentError("The request has no \"" + std::string(key) + "\".");
    }
}

std::optional<std::string> optionalField(const Json& request, std::string_view key) {
    try {
        return json::optionalString(request, key);
    } catch (const JsonError&) {
        throw IntentError("The request's \"" + std::string(key) + "\" is not a text.");
    }
}

// A window started by the request itself answers from its first sidebar, not from an empty one.
QCoro::Task<> sidebarRead(QPointer<DashboardModel> dashboard) {
    constexpr auto patience = std::chrono::seconds(30);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The deadline is fixed once, so each wait gets only the time that remains: a change after 4
    // seconds that leaves the dashboard unloaded is followed by a wait of at most 26. Running out
    // of time is no error; the answer then uses whatever groups there are.
    while (dashboard && !dashboard->hasLoaded() && std::chrono::steady_clock::now() < deadline) {
        auto changed = qCoro(dashboard.data(), &DashboardModel::hasLoadedChanged,
                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()));
        co_await changed;
    }
    // The QPointer clears itself when the dashboard is destroyed during a wait. Throwing here
    // keeps answerIntentRequest from going on with its raw pointer to it.
    if (!dashboard)
        throw IntentError("Corvanta is quitting.");
}

} // namespace

QCoro::Task<Json> answerIntentRequest(Json request, IntentContext context) {
    const std::string intent = field(request, "intent");
    if (context.dashboard) {
        auto reading = sidebarRead(context.dashboard);
        co_await reading;
    }
    // Copied after the wait, so that the lists reflect the loaded sidebar. Without a dashboard the
    // groups are empty and the request still gets an answer.
    const std::vector<RepositoryGroup> groups =
        context.dashboard ? context.dashboard->groups() : std::vector<RepositoryGroup>{};
    if (intent == "repositories")
        co_return entitiesOf(RepositoryQuery(groups), optionalField(request, "match"));
    if (intent == "worktrees")
        co_return entitiesOf(WorktreeQuery(groups), optionalField(request, "match"));
    if (intent == "what-needs-me") {
        auto answer = WhatNeedsMeIntent::perform(groups);
        Json list = Json::array();
        for (const auto& entity : answer.worktrees)
            list.push_back(toJson(entity));
        co_return Json{{"entities", std::move(list)}, {"dialog", answer.dialog}};
    }
    if (intent == "show-worktree") {
        ShowWorktreeIntent show{field(request, "worktree"),
                                optionalField(request, "activationToken").value_or("")};
        co_return Json{{"dialog", show.perform(context)}};
    }
    if (intent == "open-pull-requests") {
        OpenPullRequestsIntent open{field(request, "worktree"),
                                    optionalField(request, "activationToken").value_or("")};
        co_return Json{{"dialog", open.perform(context)}};
    }
    if (intent == "start-agent-session") {
        StartSessionIntent start{field(request, "repository"), field(request, "prompt")};
        // When left out, the agent keeps the default of StartSessionIntent; an unknown name is
        // refused before the intent is performed.
        if (auto agent = optionalField(request, "agent")) {
            auto choice = agentChoiceFromRawValue(*agent);
            if (!choice)
                throw IntentError("There is no agent \"" + *agent + "\": choose claude or codex.");
            start.agent = *choice;
        }
        // The intent lives in this coroutine's frame, so it outlasts the wait for its own answer.
        auto starting = start.perform(context);
        auto dialog = co_await starting;
        co_return Json{{"dialog", std::move(dialog)}};
    }
    throw IntentError("Corvanta does not know the request \"" + intent + "\".");
}

} // namespace corvanta
