// Byte-exact reading and writing of the editor's files: line endings, byte-order marks and the
// refusals of files that exist but cannot be edited.

#include "ReviewFeature/Editor/EditorFile.h"
#include "ReviewFeature/Editor/WorktreeFilePath.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

struct EndingCase {
    const char* name;
    std::string bytes;
    std::string text;   // the buffer as the editor holds it
    std::string edited; // a buffer after an edit
    std::string saved;  // the bytes that edit saves
};

TEST(EditorFile, BuffersKeepEveryLineEndingOnSaving) {
    const std::vector<EndingCase> cases = {
        {"line feeds", "a\nb\n", "a\nb\n", "a\nB\n", "a\nB\n"},
        {"crlf", "a\r\nb\r\n", "a\nb\n", "a\nB\n", "a\r\nB\r\n"},
        {"lone cr", "a\rb\r", "a\nb\n", "a\nB\n", "a\rB\r"},
        {"mixed, edited in place", "a\r\nb\nc\rd", "a\nb\nc\nd", "a\nb\nC\nd", "a\r\nb\nC\rd"},
        {"mixed, a line inserted takes the usual ending", "a\r\nb\nc\r\n", "a\nb\nc\n", "a\nX\nb\nc\n",
         "a\r\nX\r\nb\nc\r\n"},
        {"mixed, a line removed", "a\r\nb\nc\rd\n", "a\nb\nc\nd\n", "a\nc\nd\n", "a\r\nc\rd\n"},
        {"final line end added in the file's style", "a\r\nb", "a\nb", "a\nb\n", "a\r\nb\r\n"},
        {"byte-order mark kept",
         "\xEF\xBB\xBF"
         "a\r\n",
         "a\n", "A\n",
         "\xEF\xBB\xBF"
         "A\r\n"},
        {"no-break spaces untouched",
         "a\xC2\xA0"
         "b\n",
         "a\xC2\xA0"
         "b\n",
         "a\xC2\xA0"
         "b\nc\n",
         "a\xC2\xA0"
         "b\nc\n"},
        {"empty file", "", "", "x\n", "x\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EditorFile file = EditorFile::fromBytes(row.bytes);
        EXPECT_EQ(file.text, row.text);
        EXPECT_EQ(file.bytesForSaving(file.text), row.bytes) << "an unedited buffer saves the same bytes";
        EXPECT_EQ(file.bytesForSaving(row.edited), row.saved);
    }
}

TEST(EditorFile, ReadTellsMissingFromUnreadable) {
    TemporaryDirectory folder;
    writeFile(folder / "latin1.txt", "caf\xE9\n");
    writeFile(folder / "good.txt", "ok\r\n");
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_directory(folder / "dir");

    EXPECT_EQ(EditorFile::read(folder / "absent.txt").kind, EditorFile::Kind::missing);
    for (const char* name : {"latin1.txt", "pipe", "dir"}) {
        SCOPED_TRACE(name);
        EditorFile file = EditorFile::read(folder / name); // a named pipe must not block here
        EXPECT_EQ(file.kind, EditorFile::Kind::unreadable);
        EXPECT_FALSE(file.reason.empty());
    }
    EditorFile good = EditorFile::read(folder / "good.txt");
    EXPECT_EQ(good.kind, EditorFile::Kind::readable);
    EXPECT_EQ(good.text, "ok\n");
    EXPECT_EQ(good.identity, EditorFile::identityAt(folder / "good.txt"));
    writeFile(folder / "good.txt", "changed\r\n");
    EXPECT_NE(good.identity, EditorFile::identityAt(folder / "good.txt"));
}

TEST(EditorFile, WriteReplacesThroughLinksAndKeepsTheMode) {
    TemporaryDirectory folder;
    writeFile(folder / "target.txt", "old\n");
    ASSERT_EQ(chmod((folder / "target.txt").c_str(), 0640), 0);
    fs::create_symlink(folder / "target.txt", folder / "link.txt");

    EditorFile::write(folder / "link.txt", "new\n");

    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
    EXPECT_EQ(readFile(folder / "target.txt"), "new\n");
    EXPECT_EQ(fs::status(folder / "target.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2)
        << "no temporary file left behind";

    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(EditorFile::write(folder / "pipe", "x"), std::runtime_error);
    EXPECT_TRUE(fs::is_fifo(folder / "pipe"));
}

TEST(WorktreeFilePath, RelativeNamesStayInsideTheWorktree) {
    struct Case {
        const char* given;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"a.txt", "/w/repo/a.txt"},           {"src/../README.md", "/w/repo/README.md"},
        {"a/../b.txt", "/w/repo/b.txt"},      {"../repo2/x.txt", std::nullopt},
        {"../repo-old/x.txt", std::nullopt},  {"a/../../x", std::nullopt},
        {"/tmp/notes.txt", "/tmp/notes.txt"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(WorktreeFilePath::resolve("/w/repo", row.given), row.path) << row.given;
}

TEST(WorktreeFilePath, LinksOutOfTheWorktreeAreFollowedAndRefused) {
    TemporaryDirectory folder;
    fs::create_directories(folder / "repo/src");
    fs::create_directories(folder / "outside");
    fs::create_symlink(folder / "outside", folder / "repo/out");
    fs::create_symlink(folder / "repo/src", folder / "repo/in");
    const std::string root = folder / "repo";
    struct Case {
        std::string given;
        bool inside;
    };
    for (const Case& row : std::vector<Case>{{"src/a.txt", true},
                                             {"in/a.txt", true},
                                             {"new/dir/a.txt", true},
                                             {"out/a.txt", false},
                                             {"out", false},
                                             {folder / "outside/a.txt", true}}) {
        auto path = WorktreeFilePath::resolve(root, row.given);
        ASSERT_TRUE(path) << row.given;
        EXPECT_EQ(WorktreeFilePath::staysInside(root, row.given, *path), row.inside) << row.given;
    }
}

} // namespace
