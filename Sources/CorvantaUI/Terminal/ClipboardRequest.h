#pragma once

// A program's clipboard request (OSC 52), the text after "52;": "<selections>;<base64>" puts text on
// the clipboard and "<selections>;?" asks for it. Selections are letters of the fixed set
// "cpqs01234567", none meaning the clipboard; all name the one clipboard the view has. No Qt: the
// fuzz targets build it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

struct ClipboardRequest {
    enum class Kind { read, write };

    Kind kind = Kind::read;
    char selection = 'c';           // the first selection asked for, always one of the fixed set
    std::vector<std::uint8_t> text; // what a write puts on the clipboard

    // None for anything else: a selection outside the set, text that is not base64.
    static std::optional<ClipboardRequest> parse(std::string_view payload);

    // The answer to a read: the selection and the clipboard's bytes in base64, ended by BEL. Nothing
    // of the request's own text goes into it.
    std::string answer(std::span<const std::uint8_t> content) const;

    bool operator==(const ClipboardRequest&) const = default;
};

} // namespace corvanta
