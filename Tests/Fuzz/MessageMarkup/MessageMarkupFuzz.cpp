// Backtick markup of error-log messages: rendering only takes out the delimiting backticks, so putting
// them back around each code span gives the message again; spans lie in the text, in order.

#include "CorvantaDomain/Text/MessageMarkup.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = fuzz::text(data, size);
    auto rendered = MessageMarkup::rendered(message);
    FUZZ_CHECK(rendered.text.size() + 2 * rendered.codeSpans.size() == message.size());

    std::string rebuilt;
    std::size_t at = 0;
    for (const auto& span : rendered.codeSpans) {
        FUZZ_CHECK(at <= span.begin && span.begin <= span.end && span.end <= rendered.text.size());
        rebuilt.append(rendered.text, at, span.begin - at);
        rebuilt += '`';
        rebuilt.append(rendered.text, span.begin, span.end - span.begin);
        rebuilt += '`';
        at = span.end;
    }
    rebuilt.append(rendered.text, at);
    FUZZ_CHECK(rebuilt == message);
    return 0;
}
