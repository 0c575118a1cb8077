/*
 * Checks where pasted images are kept and who may reach them, against real files in temporary
 * directories. The first test compares only the paths that pasteFolder picks from its two
 * arguments. The others hand writePastedImage a folder and then look at the disk: the modes, the
 * file name, the bytes, and what is left untouched after a refusal. The result of a write is
 * tested as a truth value first and used as a path only once that holds.
 */
#include "CorvantaUI/Terminal/PasteFolder.h"
#include "TestSupport/TemporaryDirectory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link would show its own mode and not its target's. The mask drops the file type
// bits and keeps the set-id and sticky bits, so a stray one of those also fails a comparison with
// 0700.
unsigned modeOf(const fs::path& path) {
    struct stat facts {};
    lstat(path.c_str(), &facts);
    return facts.st_mode & 07777;
}

} // namespace

TEST(PasteFolder, LivesInTheRuntimeFolderOrAPerUserFolderInTheTemporaryOne) {
    EXPECT_EQ(pasteFolder("/run/user/1000", "/tmp"), fs::path("/run/user/1000/corvanta-paste"));
    const fs::path fallback = "/tmp/corvanta-paste-" + std::to_string(geteuid());
    EXPECT_EQ(pasteFolder(nullptr, "/tmp"), fallback);
    EXPECT_EQ(pasteFolder("", "/tmp"), fallback);
    // A relative runtime folder counts as none, just like a null or an empty one.
    EXPECT_EQ(pasteFolder("relative/run", "/tmp"), fallback);
}

TEST(PasteFolder, WritesANewPrivateFileInAPrivateFolder) {
    corvanta::testing::TemporaryDirectory base;
    const fs::path folder = base.path() / "corvanta-paste";
    const auto first = writePastedImage(QByteArray("\x89PNG one"), folder);
    const auto second = writePastedImage(QByteArray("\x89PNG two"), folder);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(*first), 0600u);
    EXPECT_EQ(first->parent_path(), folder);
    const std::string name = first->filename().string();
    EXPECT_TRUE(name.starts_with("pasted-") && name.ends_with(".png")) << name;
    // Cuts off the 7 characters of "pasted-" and the 4 of ".png"; the 36 left are a UUID's 32
    // digits and 4 hyphens.
    const std::string uuid = name.substr(7, name.size() - 7 - 4);
    EXPECT_EQ(uuid.size(), 36u) << name;
    EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c));
    })) << name;
    EXPECT_EQ(corvanta::testing::readFile(first->string()), "\x89PNG one");
}

TEST(PasteFolder, AnOpenFolderOfOursIsClosedToOthersFirst) {
    corvanta::testing::TemporaryDirectory base;
    const fs::path folder = base.path() / "corvanta-paste";
    fs::create_directory(folder);
    // An explicit chmod is not narrowed by the umask, so the folder really is open to others
    // before the write.
    chmod(folder.c_str(), 0777);
    ASSERT_TRUE(writePastedImage(QByteArray("png"), folder));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(PasteFolder, ALinkOrAFileInThePlaceOfTheFolderIsRefused) {
    corvanta::testing::TemporaryDirectory base;
    corvanta::testing::TemporaryDirectory elsewhere;
    const fs::path linked = base.path() / "linked";
    // The link leads to a real, writable directory, so a check that followed it would find nothing
    // amiss; the empty target shows that no file went through.
    fs::create_directory_symlink(elsewhere.path(), linked);
    EXPECT_FALSE(writePastedImage(QByteArray("png"), linked));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    const fs::path file = base.path() / "file";
    corvanta::testing::writeFile(file.string(), "not a folder");
    EXPECT_FALSE(writePastedImage(QByteArray("png"), file));
    EXPECT_EQ(corvanta::testing::readFile(file.string()), "not a folder");
}
