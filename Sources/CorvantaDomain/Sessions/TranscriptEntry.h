#pragma once

#include <cstdint>
#include <string>

namespace corvanta {

// One message of a transcript.
struct TranscriptEntry {
    enum class Role { user, assistant, tool };

    std::int64_t id = 0; // unique within its transcript
    Role role = Role::user;
    std::string text{};

    bool operator==(const TranscriptEntry&) const = default;
};

} // namespace corvanta
