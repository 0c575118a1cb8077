#include "CorvantaData/Terminal/QuoltClient.h"

namespace corvanta {

void QuoltClient::newSession(const std::string&, const std::string&, const std::string&,
                             std::stop_token) const {}

int QuoltClient::killSession(const std::string&) const {
    return 0;
}

void QuoltClient::typeText(const std::string&, const std::string&) const {}

std::vector<std::string> QuoltClient::attachCommand(const std::string&) const {
    return {};
}

} // namespace corvanta
