#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Schedules/PromptSchedule.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <optional>
#include <string>

namespace corvanta {

// A saved prompt that starts an agent session in a new worktree of a repository on a schedule.
struct ScheduledPrompt {
    std::string id; // UUID text, upper-case
    std::string repositoryPath;
    std::string name;
    std::string prompt;
    AgentKind agent = AgentKind::claudeCode;
    // Empty for the agent's default.
    std::string model;
    std::string effort;
    PromptSchedule schedule;
    bool isEnabled = true;
    std::optional<Date> nextRun;
    std::optional<Date> lastRun;
    std::optional<std::string> lastSession;
    std::optional<std::string> lastError;

    ScheduledPrompt() = default;
    // A new, enabled prompt with a fresh id, empty texts and the default schedule.
    explicit ScheduledPrompt(std::string repositoryPath);

    // A repository, and a name and a prompt that are more than white space.
    bool isValid() const;
    // "scheduled_<slug>_<UTC date>_<seconds>_<id8>": the branch of the run due at `date`.
    std::string branch(Date date) const;

    bool operator==(const ScheduledPrompt&) const = default;
};

Json toJson(const ScheduledPrompt& prompt);
ScheduledPrompt scheduledPromptFromJson(const Json& value);

} // namespace corvanta
