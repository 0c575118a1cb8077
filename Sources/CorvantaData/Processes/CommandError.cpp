#include "CorvantaData/Processes/CommandError.h"

#include "CorvantaDomain/Kit/UserInfoRedaction.h"

#include <fmt/format.h>

namespace corvanta {

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

} // namespace

CommandError::CommandError(std::string command, ProcessResult result)
    : command(std::move(command)), result(std::move(result)) {
    message_ = errorDescription();
}

CommandError::CommandError(const std::vector<std::string>& words, ProcessResult result)
    : CommandError(joined(words), std::move(result)) {}

const std::string& CommandError::detail() const {
    return result.standardError.empty() ? result.standardOutput : result.standardError;
}

std::string CommandError::errorDescription() const {
    // A remote URL in the command or in git's words can carry a token; the description is shown and
    // stored, so it never holds one.
    return redactingUserInfo(fmt::format("`{}` failed ({}): {}", command, result.status, detail()));
}

} // namespace corvanta
