#include "CorvantaDomain/Json/JsonWriter.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvanta;

namespace {

// The library's writing with every "/" escaped after it, as the kit wrote before writing directly.
std::string libraryWriting(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string escaped;
    for (char c : text)
        escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return escaped;
}

TEST(JsonWriter, WritesTheLibrarysBytes) {
    const Json values[] = {
        Json::parse(R"({"z":1,"a":[true,false,null,{}],"m":{"b":[],"a":"x/y"}})"),
        Json(std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f é — 😀 and a run long enough for whole words /")),
        Json(std::string("bad \xff in \xc3 the \xed\xa0\x80 middle \xf0\x9f\x98")),
        Json::object({{std::string("key \xfe/"), std::string("v\xc0")}}),
        Json(std::numeric_limits<std::int64_t>::min()),
        Json(std::numeric_limits<std::uint64_t>::max()),
        Json(0.1),
        Json(-2.5e-300),
        Json(1e21),
        Json(3.0),
        Json(std::numeric_limits<double>::infinity()),
        Json(std::string(1000, '/')),
        Json(""),
    };
    for (const auto& value : values) {
        std::string written;
        json::appendValue(written, value);
        EXPECT_EQ(written, libraryWriting(value)) << libraryWriting(value);
        EXPECT_EQ(json::dump(value), written);
    }
}

TEST(JsonWriter, TextIsSanitisedLikeTheKitsStrings) {
    for (std::string text :
         {std::string("ok"), std::string("bad \xff\xfe and \xe2\x82"), std::string("\xc3")}) {
        std::string written;
        json::appendText(written, text);
        EXPECT_EQ(written, libraryWriting(json::string(text))) << text;
    }
}

// Each byte that needs a look, at every place of runs that span several blocks of the scan.
TEST(JsonWriter, FindsEveryByteThatNeedsALookWhereverItStands) {
    for (std::string special : {"\"", "\\", "/", "\x01", "\x1f", "\xc3\xa9", "\xff", "\x7f"}) {
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string text(40, 'a');
            text.insert(at, special);
            std::string written;
            json::appendString(written, text);
            EXPECT_EQ(written, libraryWriting(Json(text))) << at;
        }
    }
}

} // namespace
