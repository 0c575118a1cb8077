#pragma once

#include "CorvantaData/Automation/PendingThreadResolution.h"
#include "CorvantaDomain/Json/Json.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvanta {

// One autofix round in flight: what it carries, where and at which heads it started, which agent
// session received it, which threads it may mark, and how far its commit and push have got.
struct AutofixAttempt {
    // The kinds of feedback a round can carry.
    enum class Kind {
        checks,
        reviews,
        localReview,
        existingWork,
        copilot,
        codeRabbit,
        githubReview,
        unavailable
    };

    std::string id; // names the round's prompt and result files
    std::set<Kind> sources;
    std::string head;       // the worktree's head when the round started
    std::string remoteHead; // the pull request's head on GitHub when the round started
    std::set<std::string> localThreadIDs;
    std::string branch;
    std::string worktreePath;
    std::string sessionName;
    std::string paneID;
    PendingThreadResolutions threads; // by GitHub resolve id or local finding id
    std::optional<std::string> commitRequestedHead;
    std::optional<bool> hasObservedTurn; // absent and false differ
    bool pushClaimed = false;

    bool operator==(const AutofixAttempt&) const = default;
};

inline constexpr std::array<AutofixAttempt::Kind, 8> allAutofixAttemptKinds{
    AutofixAttempt::Kind::checks,       AutofixAttempt::Kind::reviews,    AutofixAttempt::Kind::localReview,
    AutofixAttempt::Kind::existingWork, AutofixAttempt::Kind::copilot,    AutofixAttempt::Kind::codeRabbit,
    AutofixAttempt::Kind::githubReview, AutofixAttempt::Kind::unavailable};

// "ci", "reviews", "localReview", "existingWork", "copilot", "codeRabbit", "githubReview", "unavailable".
std::string_view rawValue(AutofixAttempt::Kind kind);
// Lenient on purpose: a kind written by another version reads as `unavailable`, so the round that
// carries it is kept but never pushed or asked to commit automatically.
AutofixAttempt::Kind autofixAttemptKindFromRawValue(std::string_view text);

Json toJson(const AutofixAttempt& attempt);
// Throws JsonError when a required key is missing or a value has the wrong type.
AutofixAttempt autofixAttemptFromJson(const Json& value);

} // namespace corvanta
