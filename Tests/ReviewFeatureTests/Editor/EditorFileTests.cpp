// Byte-exact reading and writing of the editor's files: line endings, byte-order marks and the
// refusals of files that exist but cannot be edited.

#include "ReviewFeature/Editor/EditorFile.h"
#include "ReviewFeature/Editor/WorktreeFilePath.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Checks that editor files survive a round trip byte for byte, and that saving does not write
// through or over something that took the file's place. Reading turns bytes into a buffer with
// plain line feeds and an identity of the file; saving restores the original endings, and writing
// compares that identity with what is at the path now. The last tests cover the path rules: a name
// is first resolved against the worktree as text, then links are followed to see whether it
// leaves. The tests that touch the disk work in temporary folders.
struct EndingCase {
    const char* name;
    std::string bytes;
    std::string text;   // the buffer as the editor holds it
    std::string edited; // a buffer after an edit
    std::string saved;  // the bytes that edit saves
};

TEST(EditorFile, BuffersKeepEveryLineEndingOnSaving) {
    // A kept line keeps its own ending, even when lines before it come or go. With "a\r\nb\nc\r\n"
    // an inserted X takes \r\n, used twice against one \n, while b keeps its \n. An empty file has
    // no style to copy and gets \n. Literals are split after some \x escapes because a following
    // a, b or A would be read as another hex digit.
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
        // Both saves start from the same file object, so this first one must not disturb the
        // endings the second relies on.
        EXPECT_EQ(file.bytesForSaving(file.text), row.bytes) << "an unedited buffer saves the same bytes";
        EXPECT_EQ(file.bytesForSaving(row.edited), row.saved);
    }
}

TEST(EditorFile, ReadTellsMissingFromUnreadable) {
    TemporaryDirectory folder;
    // A lone E9 byte followed by a line feed is not valid UTF-8, so this file exists but cannot be
    // held as text.
    writeFile(folder / "latin1.txt", "caf\xE9\n");
    writeFile(folder / "good.txt", "ok\r\n");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. A
    // regression would therefore show as a hanging test, not as a failed check.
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
    // The path is the same but the content was rewritten, so the identity has to reflect more than
    // the name.
    EXPECT_NE(good.identity, EditorFile::identityAt(folder / "good.txt"));
}

TEST(EditorFile, WriteReplacesTheFileReadAndKeepsItsMode) {
    TemporaryDirectory folder;
    writeFile(folder / "a.txt", "old\n");
    // 0640 differs from the 0644 a new file gets under the common 022 umask, so the check below
    // notices a mode that was not carried over.
    ASSERT_EQ(chmod((folder / "a.txt").c_str(), 0640), 0);
    const EditorFile read = EditorFile::read(folder / "a.txt");

    // The returned identity describes the file just written, so a later save can pass it on
    // without reading again.
    const auto written = EditorFile::write(folder / "a.txt", "new\n", read.identity);

    EXPECT_EQ(readFile(folder / "a.txt"), "new\n");
    EXPECT_EQ(written, EditorFile::identityAt(folder / "a.txt"));
    EXPECT_EQ(fs::status(folder / "a.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";
    // A file gone since it was read is written anew.
    fs::remove(folder / "a.txt");
    // The identity passed here belongs to a file that no longer exists. Absence is not a conflict;
    // only something else standing at the path is.
    EditorFile::write(folder / "a.txt", "again\n", written);
    EXPECT_EQ(readFile(folder / "a.txt"), "again\n");
}

TEST(EditorFile, WriteFollowsNoLinkAndRefusesAnotherFileInThePlaceOfTheOneRead) {
    TemporaryDirectory folder;
    fs::create_directories(folder / "repo/sub");
    fs::create_directories(folder / "home");
    const std::string bashrc = folder / "home/.bashrc";
    struct Case {
        const char* name;
        std::string path;
        std::function<void(const std::string&)> plant; // what an agent does after the file was read
        const char* outcome; // "replaced": told as another file in its place; "refused": a failure
    };
    // In the row with the link on the way, the directory itself is swapped for a link to home,
    // where an a.txt already waits. Checking only the last name for a link would miss that.
    const std::vector<Case> cases = {
        {"link at the name", folder / "repo/a.txt",
         [&](const std::string& path) {
             fs::remove(path);
             fs::create_symlink(bashrc, path);
         },
         "replaced"},
        {"link on the way", folder / "repo/sub/a.txt",
         [&](const std::string&) {
             fs::rename(folder / "repo/sub", folder / "repo/old");
             fs::create_symlink(folder / "home", folder / "repo/sub");
             writeFile(folder / "home/a.txt", "home\n");
         },
         "refused"},
        {"another file", folder / "repo/a.txt",
         [&](const std::string& path) {
             writeFile(path + ".new", "agent\n");
             fs::rename(path + ".new", path);
         },
         "replaced"},
        {"named pipe", folder / "repo/a.txt",
         [&](const std::string& path) {
             fs::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         "refused"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts by writing this file again, because the cleanup at the end of the
        // previous row removed the home folder.
        writeFile(bashrc, "export PATH\n");
        writeFile(row.path, "draft\n");
        const EditorFile read = EditorFile::read(row.path);
        ASSERT_EQ(read.kind, EditorFile::Kind::readable);
        // A failed ASSERT inside a plant leaves only that lambda; the row itself goes on.
        row.plant(row.path);
        // Reading the pipe would block, so it is left out. For the link rows this reads through
        // the link, so the later comparison covers the target's content.
        const std::string before = fs::is_fifo(row.path) ? "" : readFile(row.path);
        // Handlers are tried in order, so Replaced must come before the broader runtime_error,
        // which would take it if it derives from that type.
        const std::string outcome = [&]() -> std::string {
            try {
                EditorFile::write(row.path, "typed\n", read.identity);
                return "written";
            } catch (const EditorFile::Replaced&) {
                return "replaced";
            } catch (const std::runtime_error&) {
                return "refused";
            }
        }();
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(readFile(bashrc), "export PATH\n");
        if (!fs::is_fifo(row.path)) {
            EXPECT_EQ(readFile(row.path), before);
        }
        // Only the row with the link on the way creates this file. In the others, readFile is
        // expected to give an empty string for the absent file.
        EXPECT_EQ(readFile(folder / "home/a.txt"), fs::exists(folder / "home/a.txt") ? "home\n" : "");
        // The rows share paths and leave links or pipes behind, so both trees are rebuilt.
        // remove_all deletes a link itself and not what it points to.
        fs::remove_all(folder / "repo");
        fs::remove_all(folder / "home");
        fs::create_directories(folder / "repo/sub");
        fs::create_directories(folder / "home");
    }
}

TEST(WorktreeFilePath, RelativeNamesStayInsideTheWorktree) {
    struct Case {
        const char* given;
        std::optional<std::string> path;
    };
    // "../repo2/x.txt" becomes /w/repo2/x.txt, which begins with the characters "/w/repo" but lies
    // outside, so a bare prefix comparison would wrongly accept it. Dots that stay within the root
    // are folded away, and an absolute name is returned as given.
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
    // A link may point elsewhere within the worktree, and directories that do not exist yet count
    // as inside. The absolute path is accepted although it lies outside the root: the limit
    // applies to relative names.
    for (const Case& row : std::vector<Case>{{"src/a.txt", true},
                                             {"in/a.txt", true},
                                             {"new/dir/a.txt", true},
                                             {"out/a.txt", false},
                                             {"out", false},
                                             {folder / "outside/a.txt", true}}) {
        auto path = WorktreeFilePath::resolve(root, row.given);
        // Even names that lead out through a link resolve to a path, because resolving looks only
        // at the text. staysInside is the step that detects the link, so callers need both.
        ASSERT_TRUE(path) << row.given;
        EXPECT_EQ(WorktreeFilePath::staysInside(root, row.given, *path), row.inside) << row.given;
    }
}

} // namespace
