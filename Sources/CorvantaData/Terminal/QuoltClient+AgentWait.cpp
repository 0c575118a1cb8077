#include "CorvantaData/Terminal/QuoltClient.h"

namespace corvanta {

bool QuoltClient::waitForAgent(const std::string&, std::int64_t, std::stop_token) const {
    return false;
}

bool QuoltClient::waitForAgentChange(const std::string&, std::optional<AgentActivity>, std::int64_t,
                                     std::stop_token) const {
    return false;
}

} // namespace corvanta
