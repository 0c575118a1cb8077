// Web links in rendered error-log messages: each found link is the text under its range, starts with
// an http or https scheme, holds no white space, and is found again, whole, when it stands alone.

#include "CorvantaDomain/Text/MessageLinks.h"
#include "Fuzz/FuzzSupport.h"

#include <algorithm>
#include <cctype>

using namespace corvanta;

namespace {

bool startsWithScheme(std::string_view url) {
    std::string head(url.substr(0, 8));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head.starts_with("http://") || head.starts_with("https://");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);
    auto links = MessageLinks::links(text);
    std::size_t previousEnd = 0;
    for (const auto& link : links) {
        FUZZ_CHECK(previousEnd <= link.range.begin && link.range.begin < link.range.end &&
                   link.range.end <= text.size());
        previousEnd = link.range.end;
        FUZZ_CHECK(text.substr(link.range.begin, link.range.end - link.range.begin) == link.url);
        FUZZ_CHECK(startsWithScheme(link.url));
        FUZZ_CHECK(link.url.find_first_of(" \t\r\n<>\"`") == std::string::npos);
        FUZZ_CHECK(std::string_view(".,;:!?'*").find(link.url.back()) == std::string_view::npos);

        auto alone = MessageLinks::links(link.url);
        FUZZ_CHECK(alone.size() == 1 && alone[0].url == link.url);
    }
    return 0;
}
