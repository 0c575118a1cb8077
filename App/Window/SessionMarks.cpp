/*
 * Maps a session's status, agent and activity to the plain values the strip draws, without
 * touching widgets or keeping state. Both mark functions deal with the missing optional first and
 * only then read it.
 */
#include "Window/SessionMarks.h"

namespace corvanta {

// Any status other than running counts as ended.
std::string_view sessionStatusText(SessionStatus status) {
    return status == SessionStatus::running ? "connected and running"
                                            : "ended; the conversation stays resumable";
}

SessionMark agentMark(const AgentSession& session) {
    const bool running = session.status == SessionStatus::running;
    const std::string status(sessionStatusText(session.status));
    // Must come before the name and icon lookups, which dereference the agent. The status still
    // goes into the help text.
    if (!session.agent)
        return {"questionmark.circle", MarkTint::secondary, false, "Unknown agent",
                "An agent this app does not recognise: " + status};
    const std::string name(displayName(*session.agent));
    SessionMark mark;
    mark.image =
        std::string(running ? connectedIconAssetName(*session.agent) : iconAssetName(*session.agent));
    mark.tint = running ? MarkTint::ownColours : MarkTint::secondary;
    mark.accessibleName = name + (running ? ", connected" : ", ended");
    // Agent "Helper" with version 2.1 gives "Helper 2.1: connected and running"; without a version
    // the space is dropped too.
    mark.help = name + (session.version ? " " + *session.version : "") + ": " + status;
    return mark;
}

SessionMark stateGlyph(const AgentSession& session) {
    // Tested before the activity, so an activity left over on an ended session is not shown.
    if (session.status != SessionStatus::running)
        return {"stop.circle", MarkTint::secondary, false, "Exited",
                "The process exited; the conversation stays resumable"};
    if (!session.activity)
        return {"circle.dotted", MarkTint::secondary, false, "Undetected",
                "Running, but quolt cannot tell what the agent is doing"};
    switch (*session.activity) {
    case AgentActivity::working:
        return {"play.circle.fill", MarkTint::green, true, "Working", "The agent is working on its turn"};
    case AgentActivity::idle:
        return {"pause.circle", MarkTint::secondary, false, "Idle",
                "At rest: nothing asked, or the turn was interrupted"};
    case AgentActivity::done:
        return {"checkmark.circle.fill", MarkTint::green, false, "Done",
                "The turn is done; the answer is waiting"};
    case AgentActivity::blocked:
        return {"questionmark.circle.fill", MarkTint::orange, false, "Needs input",
                "The agent asked a question or wants an approval"};
    }
    // Reached only by a value outside the four cases. Leaving out a default lets the compiler warn
    // when an enumerator is added.
    return {"circle.dotted", MarkTint::secondary, false, "Undetected",
            "Running, but quolt cannot tell what the agent is doing"};
}

} // namespace corvanta
