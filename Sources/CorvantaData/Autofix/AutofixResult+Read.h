#pragma once

#include "CorvantaData/Automation/AutofixResult.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// Largest autofix result file accepted, in bytes.
inline constexpr std::size_t autofixResultLimit = 16384;

// The agent's result file at `relative` below `root` (the shared workspace, which may be reached
// through a link). None while the file or a folder on its way does not exist. Agents write below
// the root: a link at any step, a file where a folder should be, a special file, an empty file or
// one above the limit fails with SessionServiceError before a byte is decoded; read errors
// (std::system_error) and decoding errors (JsonError) pass through unchanged.
std::optional<AutofixResult> readAutofixResult(const std::string& root, std::string_view relative);

} // namespace corvanta
