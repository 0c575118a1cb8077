/*
 * Works out which review bot belongs to a pull request, whether a bot may be asked now, and
 * carries out the asking. The answers come from the automation record, the requests known to the
 * store and the cached conversation. requestBotReview first claims the review in the store and
 * then asks GitHub, so that canRequestBotReview can take the claim into account while the ask is
 * still running.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/Automation/ReviewBot+Completion.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

namespace {

bool isBotAuthor(ReviewBot bot, const std::string& author, const std::optional<std::string>& authorType) {
    // Both must match: a person whose name resembles a bot's does not count, nor does an author of
    // unknown type.
    return authorType == "Bot" && matches(bot, author);
}

// The bot left a comment or a review in the stored conversation.
bool hasSeen(ReviewBot bot, const PullRequestConversation& conversation) {
    auto inEvents =
        std::any_of(conversation.events.begin(), conversation.events.end(),
                    [&](const auto& event) { return isBotAuthor(bot, event.author, event.authorType); });
    auto inThreads = std::any_of(
        conversation.threads.begin(), conversation.threads.end(), [&](const ReviewThread& thread) {
            return std::any_of(thread.comments.begin(), thread.comments.end(), [&](const auto& comment) {
                return isBotAuthor(bot, comment.author, comment.authorType);
            });
        });
    return inEvents || inThreads;
}

} // namespace

std::optional<ReviewBot> PullRequestsModel::selectedReviewBot(const PullRequestSummary& summary) const {
    // Held to the end of the function, because `automation` points into it.
    auto record = store_.snapshot();
    const PullRequestAutomation* automation = nullptr;
    if (auto found = record->pullRequestAutomation.find(PullRequestAutomation::key(summary.url));
        found != record->pullRequestAutomation.end())
        automation = &found->second;
    if (automation) {
        // A bot that holds the request for the current head commit outranks the preferences and
        // the conversation.
        if (auto holder = automation->requestedBot(summary.headCommit))
            return holder;
    }
    auto standing = std::any_of(allReviewBots.begin(), allReviewBots.end(), [&](ReviewBot bot) {
        auto request = pullRequests_.botReviewRequest(bot, repository_.path, summary);
        return request && request->date;
    });
    if (standing) {
        // A request stands, but which bot it went to is not used here; the settings decide.
        // Without a record, or with codeRabbitEnabled unset, the answer is Copilot.
        if (!automation)
            return ReviewBot::copilot;
        if (automation->preferredReviewBot)
            return automation->preferredReviewBot;
        return automation->codeRabbitEnabled.value_or(false) ? ReviewBot::codeRabbit : ReviewBot::copilot;
    }
    auto conversation = pullRequests_.cachedConversation(repository_.path, summary.number, std::nullopt);
    std::vector<ReviewBot> seen;
    std::copy_if(allReviewBots.begin(), allReviewBots.end(), std::back_inserter(seen),
                 [&](ReviewBot bot) { return hasSeen(bot, conversation); });
    // The conversation decides when exactly one bot has written in it; with two the choice would
    // be arbitrary, so there is none.
    if (seen.size() == 1)
        return seen.front();
    return std::nullopt;
}

bool PullRequestsModel::canRequestBotReview(ReviewBot bot, const PullRequestSummary& summary) const {
    (void)botAsks_; // read so that a view asking again after a request sees the new claim
    // Requests are compared by head commit, so without one there is nothing to tie a new request
    // to.
    if (summary.state != "OPEN" || !summary.headCommit || summary.headCommit->empty())
        return false;
    for (auto other : allReviewBots) {
        if (other == bot)
            continue;
        auto request = pullRequests_.botReviewRequest(other, repository_.path, summary);
        // Another bot's request blocks this one for the same head commit only: one made at commit
        // A no longer blocks after a push to commit B.
        if (request && request->date && request->head == summary.headCommit)
            return false;
    }
    auto request = pullRequests_.botReviewRequest(bot, repository_.path, summary);
    auto events = pullRequests_.cachedConversation(repository_.path, summary.number, std::nullopt).events;
    return !isWaiting(bot, summary, request, events);
}

QCoro::Task<bool> PullRequestsModel::requestBotReview(ReviewBot bot, PullRequestSummary summary) {
    // Keeps the model alive across the suspensions below, even if its owner lets go of it
    // meanwhile.
    auto self = shared_from_this();
    if (!self->canRequestBotReview(bot, summary))
        co_return false;
    auto& log = self->environment_.log();
    std::exception_ptr failure;
    try {
        auto claiming = offMainThread([store = self->pullRequests_, bot, path = self->repository_.path,
                                       summary] { store.claimBotReview(bot, path, summary); });
        co_await claiming;
    } catch (...) {
        // Kept for later instead of handled here, since co_await is not allowed inside a catch
        // block and a failed ask is reported the same way.
        failure = std::current_exception();
    }
    if (!failure) {
        // Announced before GitHub is asked, so views see the claim at once. A failed claim skips
        // this and the ask.
        self->raiseBotAsks();
        UtilityTabTarget::pullRequestCacheChanged(*self->environment_.defaults);
        try {
            auto asking = self->operations_.performBotRequest(bot, summary.number);
            co_await asking;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        log.report(errorDescription(failure), self->repository_.name, self->listedBranch());
    } else {
        auto reloading = self->reload(true, true);
        co_await reloading;
        log.note("Asked " + std::string(displayName(bot)) + " to review #" + std::to_string(summary.number) +
                     ".",
                 self->repository_.name, self->listedBranch());
    }
    // Runs after a failure too, since the claim or the request may have taken effect before the
    // error.
    auto refreshing = self->refreshSummary(summary.number);
    co_await refreshing;
    co_return !failure;
}

} // namespace corvanta
