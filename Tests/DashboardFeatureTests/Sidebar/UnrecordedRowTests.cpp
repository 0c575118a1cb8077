// Rows Corvanta keeps no record for, over a model on real repositories: a worktree made by plain git
// says on its row why it gets no push, fetch or GitHub request, and is attached to its repository
// from its menu once the user agrees.
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"
#include "DashboardFeatureTests/Sidebar/MenuLines.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/OpenedQuestion.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

struct UnrecordedRowTest : ::testing::Test {
    void TearDown() override { settle(*rig.dashboard); }

    SidebarRig rig;
    std::string remote = rig.sandbox.makeBareRemote("remote.git");
    Repository app = rig.makeRepository("app");
    std::string made = rig.addWorktree(app, "made", "made"); // as the host makes its worktrees
    std::string stray = rig.worktrees + "/app/stray";
    std::unique_ptr<DashboardView> view;

    void SetUp() override {
        rig.sandbox.git(app.path, {"remote", "add", "origin", remote});
        rig.sandbox.git(app.path, {"push", "-q", "-u", "origin", "main"});
        rig.sandbox.git(app.path, {"remote", "set-head", "origin", "main"});
        rig.sandbox.record(app.path);
        // The agent's own worktree, made by plain git.
        rig.sandbox.git(app.path, {"worktree", "add", "-q", "-b", "stray", stray});
        rig.sandbox.commitFile(stray, "stray.txt", "stray\n", "Agent's own worktree");
        await(rig.dashboard->refresh(std::nullopt, true));
        view = rig.view();
        view->show();
    }
    std::unique_ptr<QMenu> menu(const std::string& path) {
        return std::unique_ptr<QMenu>(view->rowMenu(path));
    }
    // The attach window the row's menu opened.
    QPointer<QMessageBox> asked(const std::string& path) {
        auto shown = menu(path);
        auto* attach = menuAction(shown.get(), "Attach to app\u2026");
        EXPECT_NE(attach, nullptr) << path;
        if (!attach)
            return nullptr;
        attach->trigger();
        return openedQuestion(QStringLiteral("attachConfirmation"));
    }
    bool remoteHas(const std::string& branch) const {
        try {
            rig.sandbox.git(remote, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    QLabel* note(const std::string& path) const {
        auto* row = view->row(path);
        EXPECT_NE(row, nullptr) << path;
        return row ? row->content()->findChild<QLabel*>(QStringLiteral("unrecordedNote")) : nullptr;
    }
};

TEST_F(UnrecordedRowTest, AStrayRowSaysWhyItGetsNoPushFetchOrGitHubRequest) {
    auto* shown = note(stray);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), "not attached");
    EXPECT_EQ(shown->toolTip(), "Corvanta did not create this worktree, so it does not push, fetch or ask "
                                "GitHub for it until you attach it to app");
    EXPECT_TRUE(shown->isVisibleTo(view.get()));
    EXPECT_EQ(note(made), nullptr) << "the host made it";
    EXPECT_EQ(note(app.path), nullptr) << "the repository's own checkout";
}

// The main checkout of a repository cloned by hand carries the sign the other rows do, and its header
// menu the step that records the origin; a repository or a folder of your own without any remote has
// nothing to record, so neither a sign nor the step.
TEST_F(UnrecordedRowTest, AMainCheckoutWithAnUnrecordedOriginSaysSoAndOneWithoutARemoteDoesNot) {
    auto byHand = rig.sandbox.cloneRepository(remote, "shared/repositories/by-hand");
    byHand.name = "by-hand";
    auto local = rig.makeRepository("local");
    auto folder = rig.sandbox.makeRepository("folder of mine");
    await(rig.dashboard->addHostDirectory(folder.path, app));
    await(rig.dashboard->refresh(std::nullopt, true));
    ASSERT_TRUE(processEventsUntil([&] { return view->row(byHand.path) && note(byHand.path) != nullptr; }));
    // Every origin has been read once the recorded repository's is known.
    ASSERT_TRUE(processEventsUntil([&] { return rig.dashboard->hasConfiguredOrigin(app.path); }));
    auto* shown = note(byHand.path);
    EXPECT_EQ(shown->text(), "origin not recorded");
    EXPECT_EQ(shown->toolTip(), "Corvanta has no recorded origin for this repository, so it does not fetch, "
                                "push or ask GitHub for it until you record where it comes from with "
                                "\"Record origin\u2026\" in the menu of the repository's header");
    EXPECT_TRUE(shown->isVisibleTo(view.get()));
    std::unique_ptr<QMenu> header(view->headerMenu(byHand.path));
    EXPECT_NE(menuAction(header.get(), "Record origin\u2026"), nullptr);

    auto* row = view->row(byHand.path);
    auto picture = snapshot(*row, QStringLiteral("main-checkout-origin-not-recorded"));
    expectDrawn(picture, *row, {shown}, "main-checkout-origin-not-recorded");

    for (const auto& path : {local.path, folder.path, app.path}) {
        ASSERT_NE(view->row(path), nullptr) << path;
        EXPECT_EQ(note(path), nullptr) << path;
    }
    header.reset(view->headerMenu(local.path));
    EXPECT_EQ(menuAction(header.get(), "Record origin\u2026"), nullptr) << "no remote: nothing to record";
    std::unique_ptr<QMenu> own(view->rowMenu(folder.path));
    EXPECT_EQ(menuAction(own.get(), "Record origin\u2026"), nullptr) << "no remote: nothing to record";
}

// Attaching asks first, records only the row's path under the repository it is grouped under, and
// from then on its pushes go by that repository's record.
TEST_F(UnrecordedRowTest, AttachingAsksFirstAndThenThePushReachesTheRecordedRemote) {
    auto& git = rig.dashboard->service().git;
    EXPECT_THROW(git.push(stray, "stray", "origin", std::nullopt, std::nullopt),
                 RepositoryMirror::Unrecorded);
    EXPECT_FALSE(remoteHas("stray"));
    for (const auto& path : {made, app.path})
        EXPECT_EQ(menuAction(menu(path).get(), "Attach to app\u2026"), nullptr) << path;
    EXPECT_EQ(menuAction(menu(stray).get(), "Attach to app\u2026")->toolTip(),
              "Corvanta did not create this worktree; once attached, it pushes, fetches and asks GitHub "
              "for it as for app's own");

    auto box = asked(stray);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Attach this worktree to app?");
    EXPECT_NE(box->informativeText().toStdString().find(stray), std::string::npos);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    auto picture = snapshot(*box, QStringLiteral("attach-confirmation"));
    expectDrawn(picture, *box, {box->findChild<QPushButton*>("attachButton")}, "attach-confirmation");
    box->button(QMessageBox::Cancel)->click();
    ASSERT_TRUE(processEventsUntil([&] { return box.isNull(); }));
    settle(*rig.dashboard);
    EXPECT_FALSE(RepositoryMirror::isRecordedWorktree(git.mirrors, stray)) << "cancelled";

    box = asked(stray);
    ASSERT_TRUE(box);
    box->findChild<QPushButton*>("attachButton")->click();
    ASSERT_TRUE(processEventsUntil([&] { return RepositoryMirror::isRecordedWorktree(git.mirrors, stray); }));
    EXPECT_EQ(RepositoryMirror::recordedCheckout(git.mirrors, stray), app.path);
    ASSERT_TRUE(processEventsUntil([&] { return note(stray) == nullptr; })) << "the row says no more";
    EXPECT_EQ(menuAction(menu(stray).get(), "Attach to app\u2026"), nullptr);

    git.push(stray, "stray", "origin", std::nullopt, std::nullopt);
    EXPECT_TRUE(remoteHas("stray"));
    for (const auto& entry : rig.errors.entries())
        EXPECT_FALSE(entry.isError) << entry.message;
}

// A worktree whose ".git" file names another repository than the one it is grouped under: attaching
// records only the row's path, and git's answer still disagrees, so its pushes stay refused.
TEST_F(UnrecordedRowTest, AnAttachedWorktreeOfAnotherRepositoryIsStillRefused) {
    auto other = rig.sandbox.makeRepository("elsewhere/other");
    auto planted = rig.worktrees + "/app/planted";
    rig.sandbox.git(other.path, {"worktree", "add", "-q", "-b", "planted", planted});
    await(rig.dashboard->refresh(std::nullopt, true));
    auto& git = rig.dashboard->service().git;

    auto box = asked(planted);
    ASSERT_TRUE(box);
    box->findChild<QPushButton*>("attachButton")->click();
    ASSERT_TRUE(
        processEventsUntil([&] { return RepositoryMirror::isRecordedWorktree(git.mirrors, planted); }));
    try {
        git.push(planted, "planted", "origin", std::nullopt, std::nullopt);
        ADD_FAILURE() << "the push ran";
    } catch (const RepositoryMirror::Disagreement& refused) {
        const std::string text = refused.what();
        EXPECT_NE(text.find(planted), std::string::npos) << text;
        EXPECT_NE(text.find(other.path + "/.git"), std::string::npos) << text;
    }
    EXPECT_FALSE(remoteHas("planted"));
}

// Attaching records nothing but a folder: a link in the row's place, or a checkout that is itself a
// worktree, is refused with the reason.
TEST_F(UnrecordedRowTest, AttachingRefusesALinkOrAWorktreeAsTheRepository) {
    const MirrorSettings mirrors = rig.dashboard->service().git.mirrors;
    auto link = rig.worktrees + "/app/link";
    std::filesystem::create_directory_symlink(stray, link);
    EXPECT_THROW(RepositoryMirror::attachWorktree(mirrors, link, app.path), RepositoryMirror::Unrecorded);
    EXPECT_FALSE(RepositoryMirror::isRecordedWorktree(mirrors, link));
    EXPECT_THROW(RepositoryMirror::attachWorktree(mirrors, stray, made), RepositoryMirror::Unrecorded);
    EXPECT_THROW(RepositoryMirror::attachWorktree(mirrors, app.path, app.path), RepositoryMirror::Unrecorded);
    EXPECT_FALSE(RepositoryMirror::isRecordedWorktree(mirrors, stray));
}

} // namespace
} // namespace corvanta::testing
