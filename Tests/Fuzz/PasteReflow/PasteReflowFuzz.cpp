// Reflowing copied terminal text and unwrapping commit-message prose only joins and splits lines and
// drops gutter bars: no other text is lost, added or reordered.

#include "CorvantaDomain/Terminal/PasteableText.h"
#include "CorvantaDomain/Terminal/Wrapping.h"
#include "Fuzz/FuzzSupport.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

using namespace corvanta;

namespace {

bool isGutterMark(UChar32 c) {
    return c == 0x258E || c == 0x258F || c == 0x258D || c == 0x2502 || c == 0x2503;
}

// The text without white space (and, when asked, without gutter marks); bytes that are no UTF-8 stay.
std::string visible(std::string_view text, bool withoutGutter) {
    std::string result;
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (at < length) {
        std::int32_t start = at;
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        if (c >= 0 && (u_isUWhiteSpace(c) || (withoutGutter && isGutterMark(c))))
            continue;
        result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return result;
}

std::size_t lineCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);

    auto reflowed = PasteableText::reflow(text);
    FUZZ_CHECK(visible(reflowed, true) == visible(text, true));
    auto line = PasteableText::strippingGutter(text);
    FUZZ_CHECK(visible(line, true) == visible(text, true));

    auto unwrapped = Wrapping::unwrapped(text);
    FUZZ_CHECK(visible(unwrapped, false) == visible(text, false));
    FUZZ_CHECK(lineCount(unwrapped) <= lineCount(text));
    return 0;
}
