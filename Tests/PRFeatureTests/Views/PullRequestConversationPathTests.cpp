// Where the edit action of a GitHub review thread opens the commented file: the thread's path is text
// from GitHub, so it must never reach outside the checkout, and in a linked worktree the file opens on
// the worktree's own branch rather than in the main checkout.

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "PRFeature/Views/PullRequestConversationView.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"
#include "TestSupport/ScratchGit.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A repository whose main checkout is on "main" and a linked worktree on "feature".
struct LinkedWorktree {
    QTemporaryDir folder;
    std::string main = folder.path().toStdString() + "/repo";
    std::string worktree = folder.path().toStdString() + "/feature";
    std::string outside = folder.path().toStdString() + "/secret.txt";

    LinkedWorktree() {
        fs::create_directories(main);
        git(main, {"init", "-q", "-b", "main"});
        write(fs::path(main) / "src/parser.cpp", "main\n");
        write(fs::path(main) / "src/only-main.cpp", "main\n");
        git(main, {"add", "."});
        git(main, {"commit", "-q", "-m", "first"});
        git(main, {"worktree", "add", "-q", "-b", "feature", worktree});
        fs::remove(fs::path(worktree) / "src/only-main.cpp");
        write(outside, "secret\n");
        fs::create_symlink(outside, fs::path(worktree) / "src/escape.cpp");
        fs::create_symlink(outside, fs::path(main) / "src/escape-main.cpp");
    }
};

TEST(PullRequestConversationPaths, ThreadFilesOpenInsideTheWorktreeOrAreRefusedWithANote) {
    LinkedWorktree repo;
    enum class Where { worktree, main, refused };
    struct Case {
        std::string path;
        bool hasWorktree;
        Where where;
    };
    const std::vector<Case> cases{
        {"src/parser.cpp", true, Where::worktree},        // there in both: the worktree's branch wins
        {"src/./x/../parser.cpp", true, Where::worktree}, // dots that stay inside
        {"src/only-main.cpp", true, Where::main},         // missing in the worktree
        {"src/parser.cpp", false, Where::main},           // no worktree for the tab
        {"../../outside", true, Where::refused},
        {"../secret.txt", false, Where::refused},
        {"src/../../secret.txt", true, Where::refused},
        {repo.outside, true, Where::refused}, // absolute
        {"/etc/passwd", false, Where::refused},
        {"src/escape.cpp", true, Where::refused},       // a link in the worktree leading out
        {"src/escape-main.cpp", false, Where::refused}, // a link in the main checkout leading out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.hasWorktree ? " with worktree" : " without worktree"));
        PullRequestViewsRig rig;
        FileOpener files(rig.defaults, rig.desktop());
        auto thread = ReviewThread::make("T1", c.path, 12, false, {});
        std::optional<std::string> worktree = c.hasWorktree ? std::optional(repo.worktree) : std::nullopt;

        PullRequestConversationView::openThreadFile(thread, worktree, repo.main, files, rig.log);

        auto requests = rig.defaults.integer("editorFileRequest");
        if (c.where == Where::refused) {
            EXPECT_EQ(requests, 0);
            ASSERT_EQ(rig.log.entries().size(), 1u);
            EXPECT_FALSE(rig.log.entries()[0].isError);
            EXPECT_NE(rig.log.entries()[0].message.find(c.path), std::string::npos);
            continue;
        }
        EXPECT_EQ(requests, 1);
        EXPECT_TRUE(rig.log.entries().empty());
        EXPECT_EQ(rig.defaults.string("editorFileWorktree"),
                  c.where == Where::worktree ? repo.worktree : repo.main);
        EXPECT_EQ(rig.defaults.string("editorFilePath"), c.path);
        EXPECT_EQ(rig.defaults.integer("editorFileLine"), 12);
    }
}

// With Ctrl held the file goes to the external editor: an escaping path must not reach it either.
TEST(PullRequestConversationPaths, AnEscapingPathNeverReachesTheExternalEditor) {
    LinkedWorktree repo;
    PullRequestViewsRig rig;
    rig.ctrlHeld = true;
    rig.defaults.set(AppSettings::externalEditorKey, UserDefaults::Value(std::string("code --wait")));
    FileOpener files(rig.defaults, rig.desktop());

    for (const auto& path : std::vector<std::string>{"../../outside", "src/escape.cpp", repo.outside})
        PullRequestConversationView::openThreadFile(ReviewThread::make("T", path, 1, false, {}),
                                                    repo.worktree, repo.main, files, rig.log);
    EXPECT_TRUE(rig.externallyOpened.empty());
    EXPECT_EQ(rig.log.entries().size(), 3u);

    PullRequestConversationView::openThreadFile(ReviewThread::make("T", "src/parser.cpp", 1, false, {}),
                                                repo.worktree, repo.main, files, rig.log);
    EXPECT_EQ(rig.externallyOpened, std::vector<std::string>{"/usr/bin/env"});
}

} // namespace
} // namespace corvanta::testing
