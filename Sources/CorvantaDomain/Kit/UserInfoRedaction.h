#pragma once

#include <string>
#include <string_view>

namespace corvanta {

// The text with the user information of every "scheme://user:token@host" replaced by "***", so that
// a token in a remote URL never reaches a log, a stored message or the screen.
std::string redactingUserInfo(std::string_view text);

} // namespace corvanta
