/*
 * Builds the message before `operation` is moved from, as bases are initialised before members.
 */
#include "CorvantaData/Processes/OfflineError.h"

namespace corvanta {

OfflineError::OfflineError(std::string operation)
    : std::runtime_error(operation + " needs the network, and there is no route to the network right now."),
      operation_(std::move(operation)) {}

} // namespace corvanta
