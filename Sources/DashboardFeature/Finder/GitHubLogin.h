#pragma once

#include <string_view>

namespace corvanta {

// Whether a text is a GitHub login as GitHub allows them: 1 to 39 ASCII letters, digits and hyphens,
// neither beginning nor ending with a hyphen. A typed owner that is no login never reaches gh.
bool isGitHubLogin(std::string_view text);

} // namespace corvanta
