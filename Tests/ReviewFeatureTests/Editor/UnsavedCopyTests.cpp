// The names of the copies the editor keeps of typing it could not save: any file name fits, and two
// long names that begin alike still get copies of their own.

#include "ReviewFeature/Editor/UnsavedCopy.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;

namespace {

bool isUtf8(const std::string& text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : 4;
        if (index + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next)
            if ((static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80)
                return false;
        index += length;
    }
    return true;
}

TEST(UnsavedCopy, EveryNameFitsAndLongNamesStayApart) {
    const std::string stamp = "20260101-120000-abcdef01";
    std::string wide;
    for (int letter = 0; letter < 120; ++letter)
        wide += "\u00e9";
    struct Case {
        const char* name;
        std::string file;
        std::string kept; // the copy's name after the stamp; empty: shortened
        std::string ending;
    };
    const std::vector<Case> cases{
        {"a short name is kept whole", "notes.txt", "-notes.txt", ".txt"},
        {"a long name", std::string(250, 'a').append(".txt"), "", ".txt"},
        {"a long name without an extension", std::string(255, 'b'), "", ""},
        {"a long name of two-byte letters", wide + ".md", "", ".md"},
        {"a long extension is not one", "x." + std::string(250, 'e'), "", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto name = unsavedCopyName(stamp, test.file);
        EXPECT_TRUE(name.starts_with(stamp + "-"));
        EXPECT_LE(name.size(), 200u);
        EXPECT_TRUE(isUtf8(name)) << name;
        EXPECT_TRUE(name.ends_with(test.ending)) << name;
        if (!test.kept.empty()) {
            EXPECT_EQ(name, stamp + test.kept);
        }
    }
    // Alike for their first 200 bytes: told apart by the hash of the whole name.
    const std::string common(200, 'c');
    EXPECT_NE(unsavedCopyName(stamp, common + "one.txt"), unsavedCopyName(stamp, common + "two.txt"));
}

TEST(UnsavedCopy, ACopyOfAFileWithTheLongestNameIsWritten) {
    TemporaryDirectory home;
    const std::string folder = (home.path() / "data/unsaved-edits").string();
    const auto copy = keepUnsavedCopy(folder, std::string(255, 'n'), "typed\n");
    EXPECT_EQ(readFile(copy), "typed\n");
    EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(folder));
}

} // namespace
