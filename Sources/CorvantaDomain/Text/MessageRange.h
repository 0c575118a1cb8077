#pragma once

#include <cstddef>

namespace corvanta {

// A half-open range of byte offsets into the UTF-8 text of a message.
struct MessageRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const MessageRange&) const = default;
};

} // namespace corvanta
