#pragma once

#include "CorvantaDomain/Sessions/AgentSession.h"

#include <string>
#include <string_view>

namespace corvanta {

// What the session strip draws for a session, as plain values: which image, how it is tinted, and
// the words that go with it. The strip turns them into widgets; tests read them directly.

// The colour a mark or glyph is drawn in.
enum class MarkTint {
    ownColours, // the image's own drawing
    secondary,  // the secondary text colour, as a template
    green,
    orange,
};

struct SessionMark {
    std::string image; // an icon-table name
    MarkTint tint = MarkTint::secondary;
    bool pulses = false;
    std::string accessibleName;
    std::string help;

    bool operator==(const SessionMark&) const = default;
};

// "connected and running" or "ended; the conversation stays resumable".
std::string_view sessionStatusText(SessionStatus status);
// The agent's mark: its image in colour while the session runs and as a template once it ended; a
// question mark for an agent this system does not know.
SessionMark agentMark(const AgentSession& session);
// What the session is doing: exited, or the agent's activity while it runs.
SessionMark stateGlyph(const AgentSession& session);

} // namespace corvanta
