#pragma once

// How the server works out a pane's agent and its status from what it can observe.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvanta::quolt {

// A status set with `quolt agent set`; it holds while the same process group keeps the foreground.
struct DeclaredStatus {
    std::string agent;
    std::string status;
    pid_t foregroundGroup = 0;
    double at = 0;
};

// The latest line of the session's hook event file, dated by the file's modification time.
struct HookEvent {
    std::string event;
    double at = 0;
};

struct AgentFacts {
    bool shellInForeground = true;
    pid_t foregroundGroup = 0;
    double foregroundStartedAt = 0;
    std::optional<std::string> detectedAgent; // "claude" or "codex" among the foreground processes
    std::optional<DeclaredStatus> declared;
    std::optional<HookEvent> hook;
    double lastOutputAt = 0;
    double now = 0;
};

struct AgentReport {
    std::optional<std::string> agent;
    std::optional<std::string> status;
    bool operator==(const AgentReport&) const = default;
};

// Output within this many seconds means an agent without hook events is working.
inline constexpr double quietSeconds = 3.0;

AgentReport judgeAgent(const AgentFacts& facts);
// When the judgement changes by time alone (output going quiet); none when it cannot.
std::optional<double> judgementExpiresAt(const AgentFacts& facts);

// The agent tool a process is: by its name, its program's name, or the script a runtime runs.
std::optional<std::string> agentToolOf(const std::string& processName,
                                       const std::vector<std::string>& arguments);

// The status a hook event means; the empty text for the end of the agent's session; none when unknown.
std::optional<std::string> statusOfHookEvent(std::string_view event);
// The "event" of the last complete line of an event file's tail.
std::optional<std::string> lastHookEventName(std::string_view tail);

bool isAgentStatus(std::string_view word);

} // namespace corvanta::quolt
