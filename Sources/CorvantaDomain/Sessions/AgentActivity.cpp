/*
 * Maps activities to their status words and back, with the lookup comparing against the same words
 * it would write.
 */
#include "CorvantaDomain/Sessions/AgentActivity.h"

#include <array>

namespace corvanta {

std::string_view rawValue(AgentActivity activity) {
    switch (activity) {
    case AgentActivity::working:
        return "working";
    case AgentActivity::idle:
        return "idle";
    case AgentActivity::done:
        return "done";
    case AgentActivity::blocked:
        return "blocked";
    }
    // Reached only by a value outside the enumerators.
    return "working";
}

std::optional<AgentActivity> agentActivityFromQuoltStatus(std::optional<std::string_view> status) {
    if (!status)
        return std::nullopt;
    // A new activity must be added to this list too, or its word is reported as unknown.
    for (auto activity :
         {AgentActivity::working, AgentActivity::idle, AgentActivity::done, AgentActivity::blocked})
        if (*status == rawValue(activity))
            return activity;
    return std::nullopt;
}

} // namespace corvanta
