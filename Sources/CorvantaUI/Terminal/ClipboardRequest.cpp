/*
 * Turns the payload of a clipboard escape sequence into a read or write request, and builds the
 * reply to a read from the selection that parsing kept.
 */
#include "CorvantaUI/Terminal/ClipboardRequest.h"

#include "CorvantaDomain/Kit/Base64.h"

namespace corvanta {

namespace {

constexpr std::string_view selections = "cpqs01234567";

} // namespace

std::optional<ClipboardRequest> ClipboardRequest::parse(std::string_view payload) {
    const auto separator = payload.find(';');
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view asked = payload.substr(0, separator);
    const std::string_view data = payload.substr(separator + 1);
    if (asked.find_first_not_of(selections) != std::string_view::npos) {
        return std::nullopt;
    }
    ClipboardRequest request;
    if (!asked.empty()) {
        // Every character of `asked` is in the set by now, so find cannot fail; "pc" gives 'p',
        // and an empty list keeps the default 'c'.
        request.selection = selections[selections.find(asked.front())];
    }
    if (data == "?") {
        request.kind = Kind::read;
        return request;
    }
    // Programs may leave out the padding.
    std::string padded(data);
    // "SGk" has 3 characters and gets one '='. A remainder of 1 is left alone, since no padding
    // can complete it.
    if (padded.size() % 4 == 2 || padded.size() % 4 == 3) {
        padded.append(4 - padded.size() % 4, '=');
    }
    auto text = base64::decode(padded);
    if (!text) {
        return std::nullopt;
    }
    request.kind = Kind::write;
    request.text = std::move(*text);
    return request;
}

std::string ClipboardRequest::answer(std::span<const std::uint8_t> content) const {
    std::string reply = "\x1b]52;";
    reply.push_back(selection);
    reply.push_back(';');
    reply.append(base64::encode(content));
    reply.push_back('\x07');
    return reply;
}

} // namespace corvanta
