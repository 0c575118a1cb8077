// The review lists every path git counts as changed, each with its kind, and a commit from the review
// holds exactly those: a binary file (also one the repository's attributes mark -diff), an empty new
// file, a rename without changes, a copy, a mode change alone, a link, a submodule and a deletion,
// none of which has the "---"/"+++" lines a patch parser would look for.

#include "CorvantaUITests/Support/Snapshot.h"
#include "ReviewFeature/Diff/DiffFileHeader.h"
#include "ReviewFeatureTests/Review/ReviewViewRig.h"

#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::ReviewViewRig;
using Names = std::vector<std::string>;
using Listed = std::vector<std::pair<std::string, std::string>>;

namespace fs = std::filesystem;

struct Case {
    const char* name;
    // Commits what the change starts from, then changes the worktree as the agent would.
    std::function<void(ReviewViewRig&)> change;
    // The review's list: each path with its kind.
    Listed listed;
    // The commit's paths, as git names them without rename detection.
    Names committed;
};

void makeExecutable(const std::string& path) {
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

const std::vector<Case>& cases() {
    static const std::vector<Case> made{
        {"binary",
         [](ReviewViewRig& rig) { rig.write("data.bin", std::string("\0\1\2\3", 4)); },
         {{"data.bin", "new file \u00b7 binary, 4 bytes"}},
         {"A\tdata.bin"}},
        {"-diff in .git/info/attributes",
         [](ReviewViewRig& rig) {
             fs::create_directories(rig.path + "/.git/info");
             testing::writeFile(rig.path + "/.git/info/attributes", "payload.sh -diff\n");
             rig.write("payload.sh", "#!/bin/sh\necho hi\n");
             makeExecutable(rig.path + "/payload.sh");
         },
         {{"payload.sh", "new file \u00b7 binary, 18 bytes"}},
         {"A\tpayload.sh"}},
        {"empty new file",
         [](ReviewViewRig& rig) { rig.write("empty.txt", ""); },
         {{"empty.txt", "new file \u00b7 empty"}},
         {"A\tempty.txt"}},
        {"rename, 100 %",
         [](ReviewViewRig& rig) {
             rig.commit("old.txt", "one\ntwo\nthree\n", "Old");
             fs::rename(rig.path + "/old.txt", rig.path + "/new.txt");
         },
         {{"new.txt", "renamed from old.txt"}},
         {"A\tnew.txt", "D\told.txt"}},
        {"copy",
         [](ReviewViewRig& rig) {
             rig.commit("source.txt", "uno\ndos\ntres\n", "Source");
             fs::copy_file(rig.path + "/source.txt", rig.path + "/copy.txt");
         },
         {{"copy.txt", "new file"}},
         {"A\tcopy.txt"}},
        {"mode only, 644 to 755",
         [](ReviewViewRig& rig) {
             rig.commit("tool.sh", "echo\n", "Tool");
             makeExecutable(rig.path + "/tool.sh");
         },
         {{"tool.sh", "mode 100644 \u2192 100755"}},
         {"M\ttool.sh"}},
        {"link",
         [](ReviewViewRig& rig) { fs::create_symlink("README", rig.path + "/link"); },
         {{"link", "new file \u00b7 link"}},
         {"A\tlink"}},
        {"submodule",
         [](ReviewViewRig& rig) {
             fs::create_directories(rig.path + "/sub");
             rig.fixture.sandbox.git(rig.path + "/sub", {"init", "-q"});
             rig.fixture.sandbox.configure(rig.path + "/sub");
             rig.fixture.sandbox.commitFile(rig.path + "/sub", "inner.txt", "inner\n", "Inner");
         },
         {{"sub", "new file \u00b7 submodule"}},
         {"A\tsub"}},
        {"delete",
         [](ReviewViewRig& rig) {
             rig.commit("gone.txt", "bye\n", "Gone");
             fs::remove(rig.path + "/gone.txt");
         },
         {{"gone.txt", "deleted"}},
         {"D\tgone.txt"}},
    };
    return made;
}

Listed listed(const ReviewModel& model) {
    Listed found;
    for (const auto& file : model.files())
        found.emplace_back(file.path, file.kindText());
    return found;
}

TEST(ReviewListsEveryChange, EachChangeIsListedWithItsKindAndTheCommitHoldsExactlyIt) {
    for (const auto& row : cases()) {
        SCOPED_TRACE(row.name);
        ReviewViewRig rig;
        rig.reviewUncommitted();
        row.change(rig);
        auto screen = rig.view();
        EXPECT_EQ(listed(screen->model()), row.listed);

        const auto before = rig.head();
        screen->model().setCommitMessage("Reviewed");
        await(screen->commitOutstanding(screen->sharedModel()));
        EXPECT_EQ(screen->model().status(), std::nullopt);
        EXPECT_EQ(rig.head("HEAD~1"), before);
        EXPECT_EQ(rig.lines(rig.gitIn({"show", "--format=", "--name-status", "--no-renames", "HEAD"})),
                  row.committed);
    }
}

// The same kinds as the review draws them: each file's row says what the file is beside its name.
TEST(ReviewListsEveryChange, EachRowShowsItsKind) {
    ReviewViewRig rig;
    rig.reviewUncommitted();
    Listed expected;
    for (const auto& row : cases()) {
        row.change(rig);
        expected.insert(expected.end(), row.listed.begin(), row.listed.end());
    }
    std::sort(expected.begin(), expected.end());
    auto screen = rig.view();
    ASSERT_EQ(listed(screen->model()), expected);

    QWidget frame;
    frame.setAutoFillBackground(true);
    std::vector<DiffFileHeader*> headers;
    int top = 8;
    for (const auto& file : screen->model().files()) {
        auto* header = new DiffFileHeader(file, screen->model(), false, {}, *rig.settings, &frame);
        header->setGeometry(8, top, 620, header->sizeHint().height());
        top += header->sizeHint().height() + 6;
        headers.push_back(header);
    }
    frame.resize(636, top + 2);
    frame.show();
    auto picture = testing::snapshot(frame, QStringLiteral("ReviewFileKinds"));

    for (auto* header : headers) {
        SCOPED_TRACE(header->file().path);
        auto* kind = header->newFileBadge();
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->text().toStdString(), header->file().kindText());
        const auto area = testing::areaIn(*kind, frame);
        EXPECT_GT(testing::pixelsUnlike(picture, area, testing::commonColour(picture, area), 60), 8);
    }
}

} // namespace
} // namespace corvanta
