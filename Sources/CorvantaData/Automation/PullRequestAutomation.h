#pragma once

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaData/Automation/BotReviewRequest.h"
#include "CorvantaData/Automation/FailedAutofixPush.h"
#include "CorvantaData/Automation/FeedbackActivity.h"
#include "CorvantaData/Automation/FeedbackLoopResult.h"
#include "CorvantaData/Automation/LocalAutofixRounds.h"
#include "CorvantaData/Automation/LocalFeedbackCollection.h"
#include "CorvantaData/Automation/PendingThreadResolution.h"
#include "CorvantaData/Automation/RepositoryFeedbackDefaults.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The persisted state of one pull request's, or one local worktree's, feedback-and-autofix loop:
// the user's choices, the loop's progress and the texts shown about it. It is the loop's only
// memory; every step reads it and writes it back through the metadata store, and the coordinator
// notices changes by comparing whole records, so equality covers every field.
//
// Texts that enter a record from agents, git or GitHub must be valid UTF-8 before they are stored:
// the written document replaces invalid bytes, and a record holding them would never read back
// equal to itself.
struct PullRequestAutomation {
    // The range offered for both round limits; stored limits are not clamped to it, their uses are.
    struct RoundLimitRange {
        std::int64_t lowerBound;
        std::int64_t upperBound;
        std::int64_t clamped(std::int64_t value) const {
            return value < lowerBound ? lowerBound : value > upperBound ? upperBound : value;
        }
    };
    static constexpr RoundLimitRange roundLimits{1, 3};
    static constexpr std::size_t activityLogLimit = 100;

    std::string repositoryPath;
    std::int64_t number = 0;                      // 0 for a local worktree's record
    std::string url;                              // or "local:" followed by the worktree path
    std::optional<std::string> localWorktreePath; // only on a local worktree's record
    std::optional<std::string> feedbackWorktreePath;
    bool isAutomatic = false;
    std::optional<bool> preparingExistingWork;
    std::optional<FeedbackLoopResult> loopResult;
    std::int64_t roundLimit = 1;
    std::int64_t roundsStarted = 0;
    std::optional<LocalAutofixRounds> localRounds;
    bool autofixCopilot = false;           // bot feedback is fixed, whichever bot (the name is historical)
    std::optional<bool> codeRabbitEnabled; // historical choice of CodeRabbit
    std::optional<std::map<ReviewBot, BotReviewRequest>> botRequests;
    std::optional<ReviewBot> preferredReviewBot;
    std::optional<AgentKind> reviewer;
    bool repeatLocalReview = false;
    std::optional<std::string> copilotHead; // historical
    std::optional<Date> copilotRequestedAt; // historical
    std::optional<LocalFeedbackCollection> collection;
    bool autofixLocalReviews = false;
    bool autofixCI = false;
    bool autofixReviews = false;
    bool pushAutomatically = false;
    std::string pending;    // what the loop does or waits for now
    std::string lastResult; // the last outcome
    std::set<std::string> handledEvents;
    PendingThreadResolutions resolutions; // threads to resolve once a push is confirmed
    std::optional<AutofixAttempt> attempt;
    std::optional<FailedAutofixPush> failedPush;
    std::optional<std::string> pushedCommit;
    std::optional<std::string> pushedFrom;
    std::optional<std::vector<FeedbackActivity>> activityLog; // oldest first; empty and absent differ

    PullRequestAutomation() = default;
    PullRequestAutomation(std::string repositoryPath, std::int64_t number, std::string url);

    // The record's key in the state document: a "local:" key unchanged, a pull-request URL lower-cased.
    static std::string key(std::string_view url);

    // A copy with the repository's default reviewer and bot laid over where they are set.
    PullRequestAutomation applying(const std::optional<RepositoryFeedbackDefaults>& defaults) const;

    // Stages and rounds.
    bool isLoopRunning() const;
    bool isLocalStage() const;
    bool isPreparingExistingWork() const;
    std::int64_t localRoundLimit() const;
    void setLocalRoundLimit(std::int64_t limit);
    std::int64_t localRoundsStarted() const;
    void startLoop();
    void stopLoop();
    void countRound(const AutofixAttempt& attempt);
    PullRequestAutomation stageSelection() const;
    std::set<AutofixAttempt::Kind> selectedSources() const;
    bool hasRemoteSources() const;
    bool canStartRound() const;
    bool needsRefresh() const;

    // Failed push.
    void retryPush();

    // Review bots.
    bool autofixBots() const;
    void setAutofixBots(bool enabled);
    bool autofixCodeRabbit() const;
    void setAutofixCodeRabbit(bool enabled);
    ReviewBot reviewBot() const;
    void setReviewBot(ReviewBot bot);
    std::optional<BotReviewRequest> botRequest(ReviewBot bot) const;
    std::optional<ReviewBot> requestedBot(const std::optional<std::string>& head) const;

    // Status texts.
    std::string loopStatus() const;
    std::string activityStatus() const;
    std::string statusSummary() const;
    std::string stageSummary() const;
    std::string nextTrigger() const;

    // Appends the activity lines for what changed since `previous` (null for a new record). The
    // metadata store calls it on every record before every write; an unchanged record logs nothing.
    void recordActivity(const PullRequestAutomation* previous, Date now = Date::now());

    bool operator==(const PullRequestAutomation&) const = default;
};

Json toJson(const PullRequestAutomation& automation);
// Throws JsonError when "repositoryPath", "number" or "url" is missing, or when any present key
// holds a value of the wrong form; other missing keys take the values of a new record.
PullRequestAutomation pullRequestAutomationFromJson(const Json& value);

} // namespace corvanta
