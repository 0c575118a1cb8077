#include "CorvantaDomain/Json/Json.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(Json, IntegersAreWholeNumbersWithin64Bits) {
    struct Case {
        const char* document;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {R"({"n":15})", true, 15},
        {R"({"n":-3})", true, -3},
        {R"({"n":3.0})", true, 3},
        {R"({"n":3.7})", false, 0},
        {R"({"n":true})", false, 0},
        {R"({"n":"15"})", false, 0},
        {R"({"n":9223372036854775807})", true, INT64_MAX},
        {R"({"n":9223372036854775808})", false, 0},
        {R"({"n":-9223372036854775808})", true, INT64_MIN},
        {R"({"n":1e300})", false, 0},
        {R"({})", false, 0},
        {R"({"n":null})", false, 0},
    };
    for (auto& c : cases) {
        auto object = json::parse(c.document);
        if (c.ok)
            EXPECT_EQ(json::requireInt(object, "n"), c.value) << c.document;
        else
            EXPECT_THROW(json::requireInt(object, "n"), JsonError) << c.document;
    }
}

std::string nestedArrays(std::size_t depth, std::string_view inner = "1") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += i % 2 ? "{\"k\":" : "[";
    text += inner;
    for (std::size_t i = depth; i-- > 0;)
        text += i % 2 ? "}" : "]";
    return text;
}

TEST(Json, RefusesDocumentsNestedTooDeeply) {
    struct Case {
        std::string document;
        bool ok;
    } cases[] = {
        {nestedArrays(json::maxDepth), true},
        {nestedArrays(json::maxDepth + 1), false},
        {nestedArrays(500'000), false},
        // Brackets inside strings, escaped quotes included, are text and nest nothing.
        {nestedArrays(json::maxDepth, "\"" + std::string(2000, '[') + "\""), true},
        {nestedArrays(json::maxDepth, "\"\\\"" + std::string(2000, '{') + "\""), true},
        // Closing brackets ahead of their opening ones do not buy depth.
        {"]]]]" + nestedArrays(json::maxDepth + 1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::tryParse(c.document).has_value(), c.ok) << c.document.substr(0, 40);
        if (c.ok)
            EXPECT_NO_THROW(json::parse(c.document));
        else
            EXPECT_THROW(json::parse(c.document), JsonError);
    }
}

TEST(Json, TypedReadersRefuseOtherTypes) {
    auto object = json::parse(R"({"s":"text","b":true,"d":2.5,"i":2,"a":[1],"o":{}})");
    EXPECT_EQ(json::requireString(object, "s"), "text");
    EXPECT_THROW(json::requireString(object, "i"), JsonError);
    EXPECT_TRUE(json::requireBool(object, "b"));
    EXPECT_THROW(json::requireBool(object, "i"), JsonError);
    EXPECT_DOUBLE_EQ(json::requireDouble(object, "d"), 2.5);
    EXPECT_DOUBLE_EQ(json::requireDouble(object, "i"), 2.0);
    EXPECT_THROW(json::requireDouble(object, "b"), JsonError);
    EXPECT_THROW(json::requireStrings(object, "a"), JsonError);
    EXPECT_THROW(json::requireString(object, "o"), JsonError);
}

TEST(Json, OptionalReadsMissingAndNullAsAbsentButRefusesWrongType) {
    auto object = json::parse(R"({"null":null,"wrong":1})");
    EXPECT_EQ(json::optionalString(object, "missing"), std::nullopt);
    EXPECT_EQ(json::optionalString(object, "null"), std::nullopt);
    EXPECT_THROW(json::optionalString(object, "wrong"), JsonError);
    EXPECT_THROW(json::optionalBool(object, "wrong"), JsonError);
}

TEST(Json, DumpIsCompactSortedAndEscapesSlashes) {
    Json object = Json::object();
    json::set(object, "zeta", "a/b");
    json::set(object, "alpha", std::int64_t{1});
    json::setOptional(object, "absent", std::optional<std::string>{});
    json::set(object, "list", std::vector<std::string>{"x/y"});
    EXPECT_EQ(json::dump(object), R"({"alpha":1,"list":["x\/y"],"zeta":"a\/b"})");
}

TEST(Json, EscapedSlashesReadBack) {
    Json object = {{"path", "/Users/a/b"}};
    auto text = json::dump(object);
    EXPECT_EQ(text, R"({"path":"\/Users\/a\/b"})");
    EXPECT_EQ(json::requireString(json::parse(text), "path"), "/Users/a/b");
}

TEST(Json, InvalidUtf8IsReplacedBeforeWriting) {
    Json object = Json::object();
    json::set(object, "text", std::string("ok\xff\xfe!"));
    auto text = json::dump(object);
    EXPECT_EQ(json::requireString(json::parse(text), "text"), "ok\uFFFD\uFFFD!");
    // Text that bypassed the writers is replaced by the dump itself.
    Json raw = {{"t", std::string("a\xc3")}};
    EXPECT_NO_THROW(json::parse(json::dump(raw)));
}

TEST(Json, DatesAreWholeSecondsAndAFractionFailsTheRead) {
    Json object = Json::object();
    json::set(object, "at", Date::fromUtc(2025, 3, 4, 5, 6, 7).adding(0.75));
    EXPECT_EQ(object["at"], "2025-03-04T05:06:07Z");
    EXPECT_EQ(json::requireDate(object, "at"), Date::fromUtc(2025, 3, 4, 5, 6, 7));
    EXPECT_THROW(json::requireDate(json::parse(R"({"at":"2025-03-04T05:06:07.5Z"})"), "at"), JsonError);
    EXPECT_THROW(json::requireDate(json::parse(R"({"at":12})"), "at"), JsonError);
}

TEST(Json, ParseFailuresThrowJsonError) {
    EXPECT_THROW(json::parse("{"), JsonError);
    EXPECT_FALSE(json::tryParse("not json").has_value());
    EXPECT_TRUE(json::tryParse(" [1] ").has_value());
}

} // namespace
