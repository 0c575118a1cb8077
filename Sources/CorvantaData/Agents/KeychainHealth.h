#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::KeychainHealth {

// Repair advice when the sandbox user's login-keychain probe ends with the status "legacy-locked";
// none for any other status or an empty output.
std::optional<std::string> advice(std::string_view probeOutput, std::string_view sandboxUser,
                                  std::string_view sandboxHome);

} // namespace corvanta::KeychainHealth
