/*
 * Builds the error so that `what()` and `errorDescription` carry the same sanitized text; without
 * a description `what()` falls back to a fixed sentence while `errorDescription` stays empty.
 */
#include "CorvantaData/Automation/AutofixPushError.h"

#include "CorvantaDomain/Kit/Utf8.h"

namespace corvanta {

namespace {

std::optional<std::string> sanitized(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return utf8::sanitized(*text);
}

} // namespace

AutofixPushError::AutofixPushError(std::string commit, std::optional<std::string> errorDescription)
    : std::runtime_error(sanitized(errorDescription).value_or("The autofix push failed")),
      commit(std::move(commit)), errorDescription(sanitized(errorDescription)) {}

} // namespace corvanta
