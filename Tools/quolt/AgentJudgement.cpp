/*
 * Works out which agent runs in a terminal's foreground and what it is doing. The tool is
 * recognised from process names and arguments, and the last hook event is read from the end of a
 * log. The judgement then weighs three sources: a declared status, a hook event, and lastly the
 * timing of output. Only the last can change by the mere passing of time, which is what the expiry
 * time is for.
 */
#include "quolt/AgentJudgement.h"

#include "CorvantaDomain/Json/Json.h"

namespace corvanta::quolt {

namespace {

// A process start time is known to the clock tick, the boot time only to the second.
constexpr double startTolerance = 2.0;

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> toolOfName(const std::string& name) {
    std::string base = baseName(name);
    // A login shell convention puts a dash before the name, so "-claude" counts as "claude".
    if (!base.empty() && base.front() == '-')
        base.erase(0, 1);
    if (base.rfind("claude", 0) == 0)
        return "claude";
    if (base.rfind("codex", 0) == 0)
        return "codex";
    return std::nullopt;
}

bool isScriptRuntime(const std::string& name) {
    std::string base = baseName(name);
    // The prefix match also takes versioned names such as "python3.12".
    return base == "node" || base == "bun" || base == "deno" || base.rfind("python", 0) == 0;
}

std::optional<std::string> toolOfScriptPath(const std::string& path) {
    if (auto tool = toolOfName(path))
        return tool;
    // Package installs run ".../claude-code/cli.js" or ".../codex/bin/codex.js".
    if (path.find("/claude-code/") != std::string::npos)
        return "claude";
    if (path.find("/codex/") != std::string::npos || path.find("/@openai/codex") != std::string::npos)
        return "codex";
    return std::nullopt;
}

} // namespace

bool isAgentStatus(std::string_view word) {
    return word == "working" || word == "idle" || word == "done" || word == "blocked";
}

std::optional<std::string> agentToolOf(const std::string& processName,
                                       const std::vector<std::string>& arguments) {
    if (auto tool = toolOfName(processName))
        return tool;
    if (arguments.empty())
        return std::nullopt;
    if (auto tool = toolOfName(arguments[0]))
        return tool;
    if (isScriptRuntime(arguments[0]) || isScriptRuntime(processName)) {
        for (size_t i = 1; i < arguments.size(); ++i) {
            // Skips the runtime's options. The first other argument is taken as the script and
            // settles the answer: "node --flag /x/claude-code/cli.js" gives "claude", while a
            // later argument is not looked at.
            if (!arguments[i].empty() && arguments[i].front() == '-')
                continue;
            return toolOfScriptPath(arguments[i]);
        }
    }
    return std::nullopt;
}

// An empty text means the session has ended, whereas no value means the event says nothing about
// status and is to be ignored.
std::optional<std::string> statusOfHookEvent(std::string_view event) {
    if (event == "SessionStart")
        return "idle";
    if (event == "UserPromptSubmit" || event == "PostToolUse" || event == "PostToolUseFailure" ||
        event == "PreToolUse")
        return "working";
    if (event == "PermissionRequest")
        return "blocked";
    if (event == "Stop" || event == "StopFailure")
        return "done";
    if (event == "SessionEnd")
        return "";
    return std::nullopt;
}

std::optional<std::string> lastHookEventName(std::string_view tail) {
    // Text after the last newline may still be being written and is left out: a tail of
    // {"event":"Stop"}, a newline and {"eve gives "Stop".
    size_t end = tail.find_last_of('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    // Lines that are not ours (or half-written ones before) are skipped towards the start.
    while (end != std::string_view::npos && end > 0) {
        size_t start = tail.find_last_of('\n', end - 1);
        std::string_view line = tail.substr(start == std::string_view::npos ? 0 : start + 1,
                                            end - (start == std::string_view::npos ? 0 : start + 1));
        if (auto record = json::tryParse(line); record && record->is_object()) {
            auto event = record->find("event");
            if (event != record->end() && event->is_string())
                return event->get<std::string>();
        }
        end = start;
    }
    return std::nullopt;
}

namespace {

struct Judgement {
    AgentReport report;
    // True when the status was inferred from output timing and not reported by a declaration or
    // hook.
    bool fromOutput = false;
};

Judgement judge(const AgentFacts& facts) {
    std::optional<DeclaredStatus> declared;
    // A declaration made under another foreground process group belongs to a different program and
    // is dropped.
    if (facts.declared && facts.declared->foregroundGroup == facts.foregroundGroup)
        declared = facts.declared;
    std::optional<HookEvent> hook;
    // An event from before the present program is stale. With a start at 100.0, one at 98.5 still
    // counts within the tolerance and one at 97.5 does not.
    if (facts.hook && !facts.shellInForeground &&
        facts.hook->at >= facts.foregroundStartedAt - startTolerance && statusOfHookEvent(facts.hook->event))
        hook = facts.hook;

    // The newer source wins, and a tie goes to the declaration.
    if (declared && (!hook || declared->at >= hook->at)) {
        AgentReport report;
        report.agent = !declared->agent.empty() ? std::optional(declared->agent) : facts.detectedAgent;
        if (!declared->status.empty())
            report.status = declared->status;
        return {report};
    }
    if (hook) {
        std::string status = *statusOfHookEvent(hook->event);
        // After a session end the report stays empty; falling through to the output check could
        // show the agent as still working.
        if (status.empty())
            return {};
        // Only Claude Code writes hook events.
        return {{facts.detectedAgent.value_or("claude"), status}};
    }
    if (facts.shellInForeground || !facts.detectedAgent)
        return {};
    // No output since the program started, so it has not begun any work: output at 97 with a start
    // at 100 gives "idle".
    if (facts.lastOutputAt + startTolerance < facts.foregroundStartedAt)
        return {{facts.detectedAgent, "idle"}, true};
    if (facts.now - facts.lastOutputAt < quietSeconds)
        return {{facts.detectedAgent, "working"}, true};
    return {{facts.detectedAgent, "done"}, true};
}

} // namespace

AgentReport judgeAgent(const AgentFacts& facts) {
    return judge(facts).report;
}

std::optional<double> judgementExpiresAt(const AgentFacts& facts) {
    Judgement judgement = judge(facts);
    if (!judgement.fromOutput || judgement.report.status != "working")
        return std::nullopt;
    // At exactly this time the strict comparison in judge() stops holding and "working" turns to
    // "done", so a caller should judge again then.
    return facts.lastOutputAt + quietSeconds;
}

} // namespace corvanta::quolt
