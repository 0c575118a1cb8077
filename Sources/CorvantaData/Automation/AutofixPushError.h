#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace corvanta {

// The final push of an autofix commit failed. `what()` is the underlying failure's description.
struct AutofixPushError : std::runtime_error {
    // Push output can hold invalid UTF-8; the description is made valid here because it ends up
    // in the stored automation record.
    AutofixPushError(std::string commit, std::optional<std::string> errorDescription);

    std::string commit; // the commit that was being pushed
    std::optional<std::string> errorDescription;
};

} // namespace corvanta
