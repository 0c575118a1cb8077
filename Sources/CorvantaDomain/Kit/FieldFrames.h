#pragma once

// Length-prefixed frames of byte fields, for two processes talking over pipes. A frame is its body's
// length in decimal, a line feed and the body; the body is each field as its length in decimal, ":"
// and its bytes. Any byte may stand in a field, so nothing is quoted or escaped.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::fieldframes {

// A stream that is not a sequence of frames, or a frame larger than the reader takes.
class MalformedFrame : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string encode(const std::vector<std::string>& fields);

// Collects bytes as they come and hands out whole frames, in order.
class Reader {
public:
    explicit Reader(std::size_t maximumBody) : maximumBody_(maximumBody) {}

    void feed(std::string_view bytes);
    // The fields of the next whole frame; none while it has not all come. Throws MalformedFrame.
    std::optional<std::vector<std::string>> next();
    // Whether bytes of a frame not yet whole are held.
    bool holdsPart() const { return start_ < buffer_.size(); }

private:
    std::size_t maximumBody_;
    std::string buffer_;
    std::size_t start_ = 0;
};

} // namespace corvanta::fieldframes
