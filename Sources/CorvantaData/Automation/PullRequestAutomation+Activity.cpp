/*
 * Turns the difference between a record and its earlier state into readable activity lines.
 * recordActivity first gathers plain lines in a fixed order, from loop start to last result, then
 * puts the same stage prefix before each and appends them to the record's log. The log is cut back
 * to its limit at the end, so it may briefly hold more.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <algorithm>

namespace corvanta {

namespace {

std::optional<std::string_view> triggerLabel(AutofixAttempt::Kind kind) {
    using Kind = AutofixAttempt::Kind;
    switch (kind) {
    case Kind::checks:
        return "Required CI";
    case Kind::reviews:
        return "Private reviewers";
    case Kind::localReview:
        return "Local AI review";
    case Kind::existingWork:
        return "Existing local work";
    case Kind::copilot:
        return "Copilot";
    case Kind::codeRabbit:
        return "CodeRabbit";
    case Kind::githubReview:
        return "GitHub quality/security";
    case Kind::unavailable:
        return std::nullopt;
    }
    return std::nullopt;
}

// Labels are sorted as text, so the line does not depend on the order of the Kind values. Sources
// checks and copilot with head "0123456789ab" give "Trigger: Copilot + Required CI · head
// 01234567". The head is cut by graphemes, so a character is not split.
std::string triggerLine(const AutofixAttempt& attempt) {
    std::vector<std::string> labels;
    for (auto kind : attempt.sources)
        if (auto label = triggerLabel(kind))
            labels.emplace_back(*label);
    std::sort(labels.begin(), labels.end());
    std::string line = "Trigger: ";
    for (std::size_t i = 0; i < labels.size(); ++i)
        line += (i ? " + " : "") + labels[i];
    auto characters = unicode::graphemes(attempt.head);
    line += " · head ";
    for (std::size_t i = 0; i < characters.size() && i < 8; ++i)
        line += characters[i];
    return line;
}

} // namespace

void PullRequestAutomation::recordActivity(const PullRequestAutomation* previous, Date now) {
    // A record whose loop has left no trace logs nothing, even if a setting such as
    // pushAutomatically has changed.
    if (!isLoopRunning() && !loopResult && pending.empty() && lastResult.empty())
        return;

    std::vector<std::string> lines;
    // A start is seen as isAutomatic turning on. The old result is dropped here, so this call can
    // change the record beyond its log.
    if (isAutomatic && (!previous || !previous->isAutomatic)) {
        loopResult.reset();
        lines.push_back(std::string("Started ") + (isLocalStage() ? "local" : "GitHub") + " feedback loop");
    }
    bool running = isLoopRunning();

    if (!running) {
        auto status = loopStatus();
        // A new record is compared with "Not started", so one that first appears already stopped
        // still gets a line.
        if (status != (previous ? previous->loopStatus() : "Not started"))
            lines.push_back(status + " feedback loop");
    }

    if (botRequests) {
        for (const auto& [bot, request] : *botRequests) {
            if (!request.date)
                continue;
            std::optional<BotReviewRequest> before;
            if (previous && previous->botRequests) {
                auto it = previous->botRequests->find(bot);
                if (it != previous->botRequests->end())
                    before = it->second;
            }
            // An empty `before` is unequal to any request, so a bot's first dated request is
            // logged.
            if (before != request)
                lines.push_back("Requesting " + std::string(displayName(bot)) + " review");
        }
    }

    // A new attempt is recognised by its id. Rounds that only ask for a commit are left out, and
    // with an earlier record the handled events must have changed too.
    if (attempt && !attempt->commitRequestedHead &&
        (!previous || !previous->attempt || previous->attempt->id != attempt->id) &&
        (!previous || previous->handledEvents != handledEvents))
        lines.push_back(triggerLine(*attempt));

    if (previous ? pushAutomatically != previous->pushAutomatically : pushAutomatically)
        lines.push_back(pushAutomatically ? "Automatic pushing enabled" : "Automatic pushing disabled");

    if (!pending.empty() && (!previous || previous->pending != pending))
        lines.push_back(pending);
    if (!lastResult.empty() && (!previous || previous->lastResult != lastResult))
        lines.push_back(lastResult);

    if (lines.empty())
        return;
    std::string prefix = running ? stageSummary() + " · " : "";
    // The log is created only once there is a line to add, because absent and empty logs compare
    // as different and an unchanged record must stay equal.
    if (!activityLog)
        activityLog = std::vector<FeedbackActivity>{};
    for (const auto& line : lines)
        activityLog->push_back(FeedbackActivity::made(prefix + line, now));
    // Entries are appended at the back, so the oldest go first: with a limit of 100, 103 entries
    // lose the first 3.
    if (activityLog->size() > activityLogLimit)
        activityLog->erase(activityLog->begin(),
                           activityLog->begin() +
                               static_cast<std::ptrdiff_t>(activityLog->size() - activityLogLimit));
}

} // namespace corvanta
