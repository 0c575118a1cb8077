#include "../../../Benchmarks/MetadataStoreFixture.h"
#include "CorvantaData/State/StateDocument.h"
#include "CorvantaDataTests/State/StateFixtures.h"

#include <functional>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The writer the state document had before it was written directly: the library's tree of the
// record, the library's dump, then every "/" escaped one byte at a time.
std::string libraryWriting(const AppMetadata& record) {
    std::string text = toJson(record).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string escaped;
    for (char c : text) {
        if (c == '/')
            escaped += "\\/";
        else
            escaped += c;
    }
    return escaped;
}

// The reader it had: the library's tree of the whole document, then the record's decoders.
AppMetadata libraryReading(std::string_view text) {
    return appMetadataFromJson(json::parse(text));
}

// Text that is hard to write: escapes, controls, non-ASCII, and invalid UTF-8 in values and keys.
AppMetadata awkwardRecord() {
    AppMetadata m = filledMetadata();
    m.prompts["quote\" back\\slash /slash"] = "line\nfeed\ttab\r\x01\x1f\x7f \"q\" \\ / é — 😀";
    m.prompts["bad\xff key"] = "bad \xc3 value \xed\xa0\x80 and \xf4\x90\x80\x80 end";
    m.arguments["empty"] = "";
    m.organisations.push_back("trailing cut \xe2\x82");
    m.pullRequestCache["/r#x"].title = "title with \xfe invalid";
    m.queuedCache["/r"] = {INT64_MIN, -1, 0, INT64_MAX};
    m.pullRequestDrafts["/r#y"] = PullRequestFormDraft{"T\xc0", "B/\u2028", "", {}, false};
    // Loop records that did not read, before and after the one that did.
    m.unreadAutomation["https://github.com/acme/rocket/pull/1"] = {{"number", "one"}, {"url", "a/b"}};
    m.unreadAutomation["local:/wt/z"] = Json::array({1, "x/\u00e9", nullptr});
    return m;
}

TEST(StateDocument, WritesTheSameBytesAsTheLibrary) {
    struct Case {
        const char* name;
        AppMetadata record;
    } cases[] = {
        {"empty", AppMetadata()},
        {"every member filled", filledMetadata()},
        {"dates with fractions", filledMetadata(stamp(0).adding(0.625))},
        {"awkward text", awkwardRecord()},
        {"benchmark document", benchmarks::fullRecord()},
    };
    for (const auto& c : cases) {
        std::string expected = libraryWriting(c.record);
        std::string written = encodeStateDocument(c.record).joined();
        EXPECT_EQ(written.size(), expected.size()) << c.name;
        EXPECT_TRUE(written == expected) << c.name << "\n" << written.substr(0, 400);
        EXPECT_EQ(json::dump(toJson(c.record)), expected) << c.name;
    }
}

TEST(StateDocument, UnchangedMembersAndEntriesKeepTheirTextAndTheWholeStaysTheSame) {
    AppMetadata before = awkwardRecord();
    before.conversationCache["conversation#/r#6"] = CachedConversation{"Other", {}, stamp(9)};
    before.conversationCache["conversation#/r#7"] = CachedConversation{"Third", {}, stamp(9)};
    StateDocumentText first = encodeStateDocument(before);
    EXPECT_EQ(first.changedMembers, 41u);

    StateDocumentText same = encodeStateDocument(before, &before, &first);
    EXPECT_EQ(same.changedMembers, 0u);

    struct Case {
        const char* name;
        std::function<void(AppMetadata&)> change;
        std::size_t changedMembers;
    } cases[] = {
        {"entry added", [](AppMetadata& m) { m.prompts["new"] = "x/y"; }, 1},
        {"entry changed", [](AppMetadata& m) { m.conversationCache["conversation#/r#6"].body = "b/"; }, 1},
        {"first entry removed",
         [](AppMetadata& m) { m.conversationCache.erase(m.conversationCache.begin()); }, 1},
        {"map emptied and list changed",
         [](AppMetadata& m) {
             m.conversationCache.clear();
             m.unreadMarks.push_back("/wt/new");
         },
         2},
        {"key renamed", [](AppMetadata& m) { m.prompts["aa"] = m.prompts.extract("corvanta-x").mapped(); },
         1},
        {"loop record beside ones that did not read changed",
         [](AppMetadata& m) { m.pullRequestAutomation.begin()->second.autofixCI = false; }, 1},
        {"loop record that did not read dropped",
         [](AppMetadata& m) { m.unreadAutomation.erase(m.unreadAutomation.begin()); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppMetadata after = before;
        c.change(after);
        StateDocumentText second = encodeStateDocument(after, &before, &first);
        EXPECT_EQ(second.changedMembers, c.changedMembers);
        EXPECT_EQ(second.joined(), libraryWriting(after));
        // Without the earlier text, equal members are encoded afresh, to the same bytes.
        EXPECT_EQ(encodeStateDocument(after, &before, nullptr).joined(), libraryWriting(after));
    }
}

TEST(StateDocument, ReadsWhatTheLibraryReadsAndFailsWhereItFails) {
    const std::string written = libraryWriting(awkwardRecord());
    const std::string documents[] = {
        written,
        libraryWriting(filledMetadata()),
        libraryWriting(AppMetadata()),
        // Whitespace, escapes, key order and members the record does not know.
        " \n{ \"prompts\" : { \"b\" : \"\\u00e9\\ud83d\\ude00\\/\\n\" , \"a\":\"x\" } "
        ",\"future\":[1,{\"k\":null}]}\t",
        R"({"unreadMarks":[],"prompts":null,"fetchedAt":{}})",
        // Numbers as the kit reads them: whole, unsigned, out of 64 bits, with a zero fraction.
        R"({"queuedCache":{"/r":[3.0,-0,9223372036854775807,-9223372036854775808,1e2]}})",
        R"({"queuedCache":{"/r":[-9223372036854775809]}})",
        R"({"queuedCache":{"/r":[9223372036854775808]}})",
        R"({"queuedCache":{"/r":[18446744073709551616]}})",
        R"({"queuedCache":{"/r":[1e400]}})",
        R"({"queuedCache":{"/r":[1e-400]}})",
        R"({"queuedCache":{"/r":[2.5]}})",
        // A key given twice: the library keeps the last value.
        R"({"prompts":{"s":"first"},"prompts":{"s":"second"}})",
        R"({"prompts":{"s":1},"prompts":{"s":"second"}})",
        R"({"prompts":{"s":"first","s":"second"}})",
        R"({"pullRequestAutomation":{"k":5,"k":{"url":"u"}}})",
        // Automation entries are dropped one by one, a member of the wrong kind as a whole.
        R"({"pullRequestAutomation":{"a":{"number":1},"b":"text"},"prompts":{"s":"kept"}})",
        R"({"pullRequestAutomation":[1],"prompts":{"s":"kept"}})",
        // Wrong types and bad dates fail the record.
        R"({"gitFetchedAt":{"/r":"2025-03-04T05:06:07.5Z"}})",
        R"({"gitFetchedAt":{"/r":"2025-03-04T05:06:07\u005a"}})",
        R"({"unreadMarks":["/wt",1]})",
        R"({"mergeQueueCapability":{"/r":1}})",
        R"({"prompts":{"s":null}})",
        R"({"cachedSidebar":[{"name":"n"}]})",
        // Not JSON, or not an object.
        "",
        "[1,2]",
        "null",
        "{\"prompts\":{\"s\":\"a\"},}",
        "{\"prompts\":{\"s\":\"a\"}} x",
        "{\"prompts\":{\"s\":\"a\x01\"}}",
        "{\"prompts\":{\"s\":\"a\xff\"}}",
        "{\"prompts\":{\"s\":\"\\ud800\"}}",
        "{\"prompts\":{\"s\":\"\\udc00\\ud800\"}}",
        "{\"prompts\":{\"s\":\"\\x\"}}",
        "{\"prompts\":{\"s\":tru}}",
        "{\"queuedCache\":{\"/r\":[01]}}",
        "{\"queuedCache\":{\"/r\":[1.]}}",
        "{\"queuedCache\":{\"/r\":[-]}}",
        "\xef\xbb\xbf{}",
        "{\"future\":" + std::string(600, '[') + std::string(600, ']') + "}",
    };
    for (const auto& text : documents) {
        SCOPED_TRACE(text.substr(0, 120));
        std::optional<AppMetadata> expected;
        std::string expectedError;
        try {
            expected = libraryReading(text);
        } catch (const JsonError& error) {
            expectedError = error.what();
        }
        if (expected) {
            EXPECT_EQ(decodeStateDocument(text), *expected);
        } else {
            try {
                decodeStateDocument(text);
                ADD_FAILURE() << "read a document the library refuses";
            } catch (const JsonError& error) {
                EXPECT_EQ(std::string(error.what()), expectedError);
            }
        }
    }
}

TEST(StateDocument, TheBenchmarkDocumentReadsBackToItsRecord) {
    AppMetadata record = benchmarks::fullRecord();
    std::string text = encodeStateDocument(record).joined();
    EXPECT_EQ(decodeStateDocument(text), libraryReading(text));
    EXPECT_EQ(encodeStateDocument(decodeStateDocument(text)).joined(), text);
}

} // namespace
