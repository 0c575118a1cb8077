// Files whose names git quotes in its diffs (quotes, backslashes, tabs, line feeds, non-ASCII bytes)
// and names that look like pathspec magic: the review lists them by their exact names, and rejecting
// lines or leaving them out of an amend acts on exactly those files.

#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Each name is hard in its own way. "a -> b.txt" looks like the arrow git prints for a rename,
// ":!" opens an excluding pathspec, \xC3\xA9 is a letter in UTF-8, and the lone \xE9 is not valid
// UTF-8, so names have to be handled as plain bytes.
const std::vector<std::string> unusualNames = {
    "say \"hi\".txt", "back\\slash.txt", "tab\there.txt",
    "new\nline.txt",  "caf\xC3\xA9.txt", "a -> b.txt",
    ":!magic.txt",    "lat\xE9n1.txt",   "sub \"dir\"/in\tside.txt",
};

// Works on its own copy, so lists can be compared without relying on the order in which git
// reports files.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The sandbox comes first and the model last, so the model is destroyed before the rig and the
// repository it works on.
struct Worktree {
    GitSandbox sandbox;
    std::string path = sandbox.makeRepository("app").path;
    ReviewRig rig;
    std::unique_ptr<ReviewModel> model = rig.model(path);

    void write(const std::string& name, const std::string& content) const {
        // Needed for the name that lies inside a directory; for the others the parent is the
        // repository itself, which already exists.
        std::filesystem::create_directories(std::filesystem::path(path + "/" + name).parent_path());
        writeFile(path + "/" + name, content);
    }
    void commitAll(const std::string& message) const {
        // Adding everything keeps the unusual names off the command line, where one like
        // ":!magic.txt" would be read as a pattern.
        sandbox.git(path, {"add", "-A"});
        sandbox.git(path, {"commit", "-q", "-m", message});
    }
    // The reload is awaited, so files() holds the new scope's diff on return.
    void load(ReviewScope scope) {
        model->setScope(scope);
        await(model->reload());
    }
    // Selects every changed line of every file.
    void selectAllChanges() {
        for (const auto& file : model->files())
            for (std::size_t h = 0; h < file.hunks.size(); ++h)
                for (std::size_t l = 0; l < file.hunks[h].lines.size(); ++l)
                    if (file.hunks[h].lines[l].kind != DiffLine::Kind::context)
                        model->toggle(
                            file, DiffSelection{static_cast<std::int64_t>(h), static_cast<std::int64_t>(l)});
    }
};

TEST(ReviewUnusualNames, ListsTheExactNamesAndRejectsTheirLines) {
    Worktree work;
    for (const auto& name : unusualNames)
        work.write(name, "keep\n");
    work.commitAll("Unusual names");
    for (const auto& name : unusualNames)
        work.write(name, "keep\nadded\n");
    // Puts a line feed, quotes and a backslash into one name. The file is never committed, so it
    // takes the path for untracked files.
    const std::string untracked = "fresh\n\"one\"\\.txt";
    work.write(untracked, "new\n");

    work.load(ReviewScope::uncommitted);
    auto expected = unusualNames;
    expected.push_back(untracked);
    ASSERT_EQ(sorted(paths(work.model->files())), sorted(expected));
    for (const auto& file : work.model->files()) {
        if (file.path != untracked) {
            EXPECT_EQ(file.hunks.at(0).lines.back(), (DiffLine{DiffLine::Kind::addition, "added"}))
                << file.path;
        }
    }

    work.selectAllChanges();
    await(work.model->rejectSelected());
    EXPECT_EQ(work.model->status(), "Rejected selected lines.");
    EXPECT_EQ(work.rig.messages(), std::vector<std::string>{"app: Rejected selected lines."});
    // The files are read from disk, so a rejection applied to the wrong name would show up here.
    for (const auto& name : unusualNames)
        EXPECT_EQ(readFile(work.path + "/" + name), "keep\n") << name;
    // Rejecting the only line of an untracked file may remove the file or leave it empty. Both are
    // accepted, and in the second case it may still be listed.
    EXPECT_TRUE(!std::filesystem::exists(work.path + "/" + untracked) ||
                readFile(work.path + "/" + untracked).empty());
    EXPECT_TRUE(work.model->files().empty() ||
                paths(work.model->files()) == std::vector<std::string>{untracked});
}

TEST(ReviewUnusualNames, AnAmendLeavesOutTheWholeRenameOfAnUnusualName) {
    Worktree work;
    const std::string oldName = "old\t\"name\".txt";
    const std::string newName = "new\nname\\.txt";
    // Eight lines are kept and one is added later, so the two versions are similar enough for git
    // to report a rename and not a deletion and an addition.
    work.write(oldName, "1\n2\n3\n4\n5\n6\n7\n8\n");
    work.commitAll("Base");
    // Literal pathspecs make git take both names as they are, and "--" ends the options.
    work.sandbox.git(work.path, {"--literal-pathspecs", "mv", "--", oldName, newName});
    work.write(newName, "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    work.write(":!magic.txt", "kept in the commit\n");
    work.commitAll("Rename and more");

    work.load(ReviewScope::lastCommit);
    // The rename appears once, under its new name; the old name is not listed as a file of its
    // own.
    ASSERT_EQ(sorted(paths(work.model->files())), sorted({newName, ":!magic.txt"}));
    work.model->setCommitting(false, newName);
    await(work.model->amendLastCommit());
    EXPECT_EQ(work.model->status(), "Amended the last commit.");
    // With -z git separates fields by NUL and does not quote names. The length of 14 is given
    // because a plain literal would end at the first NUL: 1 for "A", 1, 11 for ":!magic.txt", and
    // 1. A lone entry means neither half of the rename stayed in the commit.
    EXPECT_EQ(work.sandbox.git(work.path,
                               {"diff-tree", "--no-commit-id", "-r", "-M", "--name-status", "-z", "HEAD"}),
              std::string("A\0:!magic.txt\0", 14));
    // The old name is back in the commit with its eight lines, while the working file keeps its
    // new name and all nine.
    EXPECT_EQ(work.sandbox.git(work.path, {"show", "HEAD:" + oldName}), "1\n2\n3\n4\n5\n6\n7\n8\n");
    EXPECT_EQ(readFile(work.path + "/" + newName), "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
}

} // namespace
