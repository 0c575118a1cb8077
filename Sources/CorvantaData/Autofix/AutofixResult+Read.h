#pragma once

#include "CorvantaData/Automation/AutofixResult.h"

#include <optional>
#include <string>

namespace corvanta {

// Largest autofix result file accepted, in bytes.
inline constexpr std::size_t autofixResultLimit = 16384;

// The agent's result file at `path`. None while the file does not exist. The folder is
// agent-writable: a link, a special file, an empty file or one above the limit fails with
// SessionServiceError before a byte is decoded; read errors (std::system_error) and decoding
// errors (JsonError) pass through unchanged.
std::optional<AutofixResult> readAutofixResult(const std::string& path);

} // namespace corvanta
