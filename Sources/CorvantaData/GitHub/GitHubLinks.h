#pragma once

// Reading GitHub's web links (check and job pages) without a URL library.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::githublinks {

// The percent-decoded, non-empty segments of the link's path ("https://github.com/o/r/actions/runs/7"
// gives o, r, actions, runs, 7); none when the text is empty or holds a blank or control character.
std::optional<std::vector<std::string>> pathComponents(std::string_view link);

} // namespace corvanta::githublinks
