#include "CorvantaDomain/Kit/FieldFrames.h"

#include <charconv>

namespace corvanta::fieldframes {

namespace {

// The decimal number `text` spells; none unless it is all digits,
// without a leading zero (but "0"), and fits.
std::optional<std::size_t> number(std::string_view text) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string> fields(std::string_view body) {
    std::vector<std::string> result;
    while (!body.empty()) {
        auto colon = body.find(':');
        auto length = colon == std::string_view::npos ? std::nullopt : number(body.substr(0, colon));
        if (!length || *length > body.size() - colon - 1)
            throw MalformedFrame("a frame field is malformed");
        result.emplace_back(body.substr(colon + 1, *length));
        body.remove_prefix(colon + 1 + *length);
    }
    return result;
}

} // namespace

std::string encode(const std::vector<std::string>& fields) {
    // Sized first and written once: a frame may carry an answer of a hundred megabytes.
    std::size_t bodySize = 0;
    for (const auto& field : fields)
        bodySize += std::to_string(field.size()).size() + 1 + field.size();
    std::string frame = std::to_string(bodySize) + "\n";
    frame.reserve(frame.size() + bodySize);
    for (const auto& field : fields) {
        frame += std::to_string(field.size());
        frame += ':';
        frame += field;
    }
    return frame;
}

void Reader::feed(std::string_view bytes) {
    // What was handed out is dropped only now, so that a run of small frames copies little.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::vector<std::string>> Reader::next() {
    std::string_view rest(buffer_);
    rest.remove_prefix(start_);
    auto newline = rest.find('\n');
    if (newline == std::string_view::npos) {
        if (rest.size() > 20)
            throw MalformedFrame("a frame header is too long");
        return std::nullopt;
    }
    auto length = number(rest.substr(0, newline));
    if (!length)
        throw MalformedFrame("a frame header is not a length");
    if (*length > maximumBody_)
        throw MalformedFrame("a frame is larger than " + std::to_string(maximumBody_) + " bytes");
    if (rest.size() - newline - 1 < *length)
        return std::nullopt;
    auto result = fields(rest.substr(newline + 1, *length));
    start_ += newline + 1 + *length;
    return result;
}

} // namespace corvanta::fieldframes
