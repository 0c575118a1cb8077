#pragma once

#include "CorvantaDomain/Sessions/AgentKind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// One past agent conversation: one transcript file of Claude Code or Codex.
struct TranscriptSession {
    std::string id{};
    std::string resumeID{}; // handed to the agent tool to resume the conversation
    std::string path{};
    AgentKind agent = AgentKind::claudeCode;
    std::int64_t modifiedAt = 0; // whole seconds since 1970
    std::string title{};

    // Without a resume identifier the conversation resumes under its own `id`.
    static TranscriptSession make(std::string id, std::string path, AgentKind agent, std::int64_t modifiedAt,
                                  std::string title, std::optional<std::string> resumeID = std::nullopt);

    bool operator==(const TranscriptSession&) const = default;
};

} // namespace corvanta
