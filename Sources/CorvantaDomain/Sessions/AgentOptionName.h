#pragma once

#include <map>
#include <string>
#include <string_view>

namespace corvanta::AgentOptionName {

// The text a picker or sentence shows for a model or effort identifier: "xhigh" is "Extra High",
// then the tool's own display names, then "gpt-5.1-codex-max" as "GPT 5.1 Codex Max", and any other
// all-lower-case word capitalised.
std::string display(std::string_view identifier, const std::map<std::string, std::string>& names);

// A word of lower-case letters with its first letter in title case; any other text unchanged.
std::string wordForm(std::string_view text);

} // namespace corvanta::AgentOptionName
