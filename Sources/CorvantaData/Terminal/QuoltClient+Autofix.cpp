#include "CorvantaData/Terminal/QuoltClient.h"

namespace corvanta {

void QuoltClient::sendAutofix(const std::string&, const std::string&, const std::string&) const {}

} // namespace corvanta
