#include "CorvantaData/Terminal/QuoltClient.h"

#include <algorithm>

namespace corvanta {

bool QuoltClient::waitForAgentChange(const std::string& paneID, std::optional<AgentActivity> from,
                                     std::int64_t timeoutMilliseconds, std::stop_token stop) const {
    std::vector<std::string> words{"agent", "wait", paneID};
    for (auto state :
         {AgentActivity::working, AgentActivity::idle, AgentActivity::blocked, AgentActivity::done})
        if (state != from)
            words.insert(words.end(), {"--until", std::string(rawValue(state))});
    words.insert(words.end(), {"--timeout", std::to_string(timeoutMilliseconds)});
    try {
        // The server's own time-out ends the wait; the time limit only ends a command that hangs.
        auto limit =
            timeLimits.command + std::chrono::milliseconds(std::max<std::int64_t>(timeoutMilliseconds, 0));
        return quoltWithin(words, true, std::move(stop), limit).succeeded();
    } catch (const std::exception&) {
        // Not started, or cancelled (the runner has ended the child): no change seen.
        return false;
    }
}

} // namespace corvanta
