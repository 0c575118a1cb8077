#include "CorvantaDomain/Json/JsonTape.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonTape, AcceptsWhatTheLibraryAcceptsWithTheSameValues) {
    struct Case {
        std::string text;
        bool json; // what the library says
    } cases[] = {
        {R"({"a":[1,-2,3.5,1e2,-0,true,false,null,"x"],"b":{}})", true},
        {" \t\r\n[ 1 , { \"k\" : [ ] } ]\n", true},
        {R"("\"\\\/\b\f\n\r\t\u0000\u00e9\u2028\ud83d\ude00")", true},
        {"\"é — 😀 \x7f\"", true},
        {R"({"k":1,"k":2,"j":{"k":3,"k":[4]}})", true}, // the last of a key given twice counts
        {"18446744073709551615", true},
        {"18446744073709551616", true}, // beyond 64 bits: a double
        {"-9223372036854775809", true}, // likewise
        {"1.7976931348623157e308", true},
        {R"("a long string with a / and a \\ and a \" past the first eight bytes")", true},
        {nested(512), true},
        // Not JSON.
        {"", false},
        {" ", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{1:1}", false},
        {"[1 2]", false},
        {"[1] [2]", false},
        {"tru", false},
        {"nul", false},
        {"01", false},
        {"1.", false},
        {".5", false},
        {"+1", false},
        {"-", false},
        {"1e", false},
        {"NaN", false},
        {"\"open", false},
        {"\"tab\there\"", false},
        {"\"\\x\"", false},
        {"\"\\u12\"", false},
        {"\"\\ud800\"", false},        // a high surrogate alone
        {"\"\\ud800\\u0041\"", false}, // followed by no low one
        {"\"\\udc00\"", false},        // a low surrogate alone
        {"\"\xff\"", false},
        {"\"\xc0\xaf\"", false},         // overlong
        {"\"\xed\xa0\x80\"", false},     // a surrogate in UTF-8
        {"\"\xf4\x90\x80\x80\"", false}, // above U+10FFFF
        {"\"\xe2\x82\"", false},         // cut short
        {nested(513), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        auto library = json::tryParse(c.text);
        ASSERT_EQ(library.has_value(), c.json);
        auto tape = json::Tape::parse(c.text);
        EXPECT_EQ(tape.has_value(), c.json);
        if (tape && library) {
            EXPECT_EQ(tape->value(0), *library);
            EXPECT_EQ(tape->value(0).dump(), library->dump()); // number kinds too
        }
    }
}

// Each byte that ends or interrupts a plain run, at every place of runs that span several blocks of
// the scan: escapes and UTF-8 read as the library reads them, a raw control character or a bad
// sequence refused.
TEST(JsonTape, FindsEveryByteThatNeedsALookWhereverItStands) {
    for (std::string special :
         {"\\\"", "\\/", "\\u00e9", "\xc3\xa9", "\xe2\x80\x94", "\x7f", "\x01", "\xff", "\xc3"}) {
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string text(40, 'a');
            text.insert(at, special);
            text = "\"" + text + "\"";
            SCOPED_TRACE(::testing::Message() << at << " " << text);
            auto library = json::tryParse(text);
            auto tape = json::Tape::parse(text);
            ASSERT_EQ(tape.has_value(), library.has_value());
            if (tape) {
                EXPECT_EQ(tape->string(0), library->get<std::string>());
            }
        }
    }
}

TEST(JsonTape, LeavesToTheLibraryWhatItCannotBeSureOf) {
    // The library refuses a number beyond the double and reads one below it as zero; it skips a
    // byte-order mark and stops at a NUL byte. The tape refuses all of them, and the library decides.
    for (std::string text : {std::string("1e400"), std::string("-1e400"), std::string("[1e-400]"),
                             std::string("\xef\xbb\xbf[1]"), std::string("[1]\0[", 5)})
        EXPECT_FALSE(json::Tape::parse(text).has_value()) << text;
}

TEST(JsonTape, WalksMembersAndElementsInOrder) {
    auto tape = json::Tape::parse(R"({"a":[1,[2,3],"x"],"b\/":"y\n","c":{"d":null}})");
    ASSERT_TRUE(tape);
    const auto& document = (*tape)[0];
    EXPECT_EQ(document.kind, json::Tape::Kind::object);
    EXPECT_EQ(document.count, 3u);
    std::vector<std::string> keys;
    for (std::uint32_t key = 1; key < tape->next(0); key = tape->next(key + 1))
        keys.push_back(tape->string(key));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b/", "c"}));
    EXPECT_EQ(tape->plainString(1), "a");
    EXPECT_EQ(tape->plainString(8), std::nullopt); // "b\/" holds an escape
    std::uint32_t list = 2;
    EXPECT_EQ((*tape)[list].count, 3u);
    std::uint32_t second = tape->next(list + 1);
    EXPECT_EQ(tape->value(second), Json::parse("[2,3]"));
    EXPECT_EQ(tape->string(tape->next(second)), "x");
}

// A tape of megabytes lives in memory of its own and grows past its first guess there; a small one
// on the heap grows into it. Both keep every value.
TEST(JsonTape, LargeDocumentsKeepEveryValueAsTheLibraryReadsThem) {
    struct Case {
        const char* name;
        std::string text;
    };
    std::string dense = "[";
    for (int i = 0; i < 400000; ++i)
        dense += i == 0 ? "7" : ",7";
    dense += "]";
    std::string records = "[";
    for (int i = 0; i < 30000; ++i)
        records += (i == 0 ? "" : ",") + std::string(R"({"name":"row-)") + std::to_string(i) +
                   R"(","done":false,"count":)" + std::to_string(i) + "}";
    records += "]";
    for (const auto& example : {Case{"many values per byte", dense}, Case{"record-like", records}}) {
        auto tape = json::Tape::parse(example.text);
        ASSERT_TRUE(tape) << example.name;
        EXPECT_EQ(tape->value(0), Json::parse(example.text)) << example.name;
    }
}

} // namespace
