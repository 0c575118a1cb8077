/*
 * Carries one message twice: the base class copies it for what() before the parameter is moved
 * into the member.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"

namespace corvanta {

SessionServiceError::SessionServiceError(std::string message)
    : std::runtime_error(message), message_(std::move(message)) {}

} // namespace corvanta
