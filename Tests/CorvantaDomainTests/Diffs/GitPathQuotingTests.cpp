/*
 * Checks path quoting against fixed texts and against what a scratch git repository prints.
 * quotedPrefix reads one quoted name at the start of a text and gives its decoded bytes with the
 * length of the quoted part, while unquoted decodes a text only if the quoted name covers all of
 * it. quoted goes the other way and leaves names that need no escapes unchanged.
 */
#include "CorvantaDomain/Diffs/GitPathQuoting.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(GitPathQuoting, DecodesEveryEscapeGitWrites) {
    struct Case {
        std::string text;
        std::string name;
        // Counts the quoted text with both quotes, not the decoded name: "caf\303\251" takes 1 + 3
        // + 8 + 1 = 13 characters for a 5-byte name. Whatever follows the closing quote stays out
        // of the count.
        std::size_t length;
    } cases[] = {
        {R"("plain")", "plain", 7},
        {R"("say \"hi\".txt")", "say \"hi\".txt", 16},
        {R"("back\\slash")", "back\\slash", 13},
        {R"("\a\b\t\n\v\f\r")", "\a\b\t\n\v\f\r", 16},
        {R"("caf\303\251")", "caf\xC3\xA9", 13},
        {R"("\000\177\377")", std::string("\0\x7f\xff", 3), 14},
        {R"("a -> b" trailing)", "a -> b", 8},
        {"\"tab\\t\"\t2024-01-01", "tab\t", 7},
        {R"("")", "", 2},
    };
    for (const auto& c : cases) {
        auto decoded = gitpath::quotedPrefix(c.text);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(decoded->name, c.name) << c.text;
        EXPECT_EQ(decoded->length, c.length) << c.text;
    }
}

TEST(GitPathQuoting, MalformedQuotingIsNoQuotedName) {
    // An octal escape needs three octal digits and must fit in a byte, so \12, \1a2 and \400 are
    // all refused.
    for (std::string text : {"plain", " \"lead\"", "\"open", "\"ends in a backslash\\", R"("\x41")",
                             R"("\q")", R"("\400")", R"("\12")", R"("\1a2")", "\"\\"}) {
        EXPECT_EQ(gitpath::quotedPrefix(text), std::nullopt) << text;
        // A text that is no quoted name whole stays as it is.
        EXPECT_EQ(gitpath::unquoted(text), text) << text;
    }
    EXPECT_EQ(gitpath::unquoted(R"("a" b)"), R"("a" b)");
    EXPECT_EQ(gitpath::unquoted(R"("a\tb")"), "a\tb");
}

TEST(GitPathQuoting, EveryByteSurvivesQuotingAndDecoding) {
    std::string name;
    for (int byte = 0; byte < 256; ++byte)
        name += static_cast<char>(byte);
    const auto text = gitpath::quoted(name);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    auto decoded = gitpath::quotedPrefix(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, name);
    EXPECT_EQ(decoded->length, text.size());

    for (std::string plain : {"src/main.c", "my notes.txt", "a -> b", ":!x", "-rf *", "it's"}) {
        EXPECT_FALSE(gitpath::needsQuoting(plain)) << plain;
        EXPECT_EQ(gitpath::quoted(plain), plain);
    }
}

// The names as git itself lists them: quoting a name gives git's text, and decoding git's text
// gives the name.
TEST(GitPathQuoting, AgreesWithWhatGitPrints) {
    corvanta::testing::TemporaryDirectory repository;
    const std::string root = repository.string();
    corvanta::testing::git(root, {"init", "-q"});
    const std::vector<std::string> names = {
        "say \"hi\".txt",  "back\\slash.txt", "tab\there.txt", "new\nline.txt",
        "caf\xC3\xA9.txt", "lat\xE9n1.txt",   "bell\a.txt",    "del\x7f.txt",
        "a -> b.txt",      ":!magic.txt",     "plain.txt",
    };
    for (const auto& name : names)
        corvanta::testing::writeFile(repository / name, "x\n");
    corvanta::testing::git(root, {"add", "-A"});

    auto listed = corvanta::testing::git(root, {"ls-files"});
    std::vector<std::string> lines;
    // Counts on a newline after the last entry too: start then reaches listed.size() and the loop
    // ends.
    for (std::size_t start = 0, end; start < listed.size(); start = end + 1) {
        end = listed.find('\n', start);
        lines.push_back(listed.substr(start, end - start));
    }
    // A newline left raw in a name would spread it over two lines and upset this count.
    ASSERT_EQ(lines.size(), names.size());
    for (const auto& line : lines) {
        auto name = gitpath::unquoted(line);
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << line;
        EXPECT_EQ(gitpath::quoted(name), line);
    }
}

} // namespace
