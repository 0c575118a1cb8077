// Strict JSON: any text either fails cleanly or reads, writes and reads back as the same value, and
// the typed readers either answer or throw JsonError.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Json/JsonTape.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

namespace {

// Runs every typed reader on the value; each answers or throws JsonError, nothing else.
void readEveryWay(const Json& value) {
    auto attempt = [](auto read) {
        try {
            read();
        } catch (const JsonError&) {
        }
    };
    attempt([&] { json::asString(value); });
    attempt([&] { json::asInt(value); });
    attempt([&] { json::asDouble(value); });
    attempt([&] { json::asBool(value); });
    attempt([&] { json::asDate(value); });
    attempt([&] { json::asUuid(value); });
    if (!value.is_object())
        return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        attempt([&] { json::requireInt(value, key); });
        attempt([&] { json::optionalDouble(value, key); });
        attempt([&] { json::optionalStrings(value, key); });
        attempt([&] { json::optionalDate(value, key); });
    }
}

// The library's own writing with every "/" escaped after it: what the direct writer must match.
std::string libraryWriting(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string escaped;
    for (char c : text)
        escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return escaped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);
    auto value = json::tryParse(text);
    bool throws = false;
    try {
        json::parse(text);
    } catch (const JsonError&) {
        throws = true;
    }
    // Both entry points agree on what is JSON.
    FUZZ_CHECK(throws == !value.has_value());
    // The tape accepts nothing the library refuses, and reads what it accepts to the same value.
    auto tape = json::Tape::parse(text);
    FUZZ_CHECK(!tape || value.has_value());
    if (tape)
        FUZZ_CHECK(tape->value(0) == *value);
    if (!value)
        return 0;

    readEveryWay(*value);
    if (value->is_structured())
        for (const auto& element : *value)
            readEveryWay(element);

    auto written = json::dump(*value);
    FUZZ_CHECK(written == libraryWriting(*value));
    // Every "/" is escaped, so the text can sit in a script element or a URL-ish context unchanged.
    for (std::size_t at = written.find('/'); at != std::string::npos; at = written.find('/', at + 1))
        FUZZ_CHECK(at > 0 && written[at - 1] == '\\');
    auto reread = json::tryParse(written);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *value);
    // Writing is canonical: the written text writes again the same.
    FUZZ_CHECK(json::dump(*reread) == written);
    return 0;
}
