// One reading pass through the real session service over real git repositories.

#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::processEventsUntil;

struct ReadingPass : ::testing::Test {
    testing::DashboardRig rig;
    Repository alpha = rig.makeRepository("alpha");
    std::string topic = rig.addWorktree(alpha, "topic", "topic");
    std::unique_ptr<DashboardModel> model = rig.model();

    void pass(bool panes = false) { await(model->refresh(std::nullopt, panes)); }
    std::optional<WorktreeItem> row(const std::string& path) const {
        for (const auto& group : model->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    }
};

TEST_F(ReadingPass, AFreshModelHasItsInitialState) {
    EXPECT_TRUE(model->groups().empty());
    EXPECT_FALSE(model->selection());
    EXPECT_TRUE(model->isWindowVisible());
    EXPECT_FALSE(model->hasLoaded());
    EXPECT_TRUE(model->pendingPaneRead());
    EXPECT_FALSE(model->panesReadAt());
    EXPECT_EQ(model->paneLoadsReadAt(), Date::distantPast());
    EXPECT_FALSE(model->isOnBattery());
    EXPECT_TRUE(model->worktreePaths().empty());
    // The repositories folder is read at each call, before any reading lists it.
    EXPECT_EQ(model->repositories().size(), 1u);
    rig.makeRepository("later");
    EXPECT_EQ(model->repositories().size(), 2u);
}

TEST_F(ReadingPass, TheFirstPassPublishesTheRowsAndMarksTheModelLoaded) {
    model->setAwaitedSessions({alpha.path});
    rig.defaults->set(SessionService::selectedWorktreeKey, topic);
    pass();
    ASSERT_EQ(model->groups().size(), 1u);
    EXPECT_EQ(testing::rowPaths(model->groups())[0], (std::vector<std::string>{alpha.path, topic}));
    EXPECT_EQ(model->worktreePaths(), (std::set<std::string>{alpha.path, topic}));
    EXPECT_TRUE(model->hasLoaded());
    EXPECT_TRUE(model->hasRestoredSelection());
    EXPECT_TRUE(model->awaitedSessions().empty());
    ASSERT_TRUE(model->selection());
    EXPECT_EQ(model->selection()->worktree.path, topic);
    EXPECT_EQ(model->panesReadAt(), rig.clock.now);
    EXPECT_EQ(model->paneLoadsReadAt(), rig.clock.now);
    EXPECT_FALSE(model->pendingPaneRead());
}

TEST_F(ReadingPass, APassThatChangesNothingSignalsNothing) {
    pass();
    pass(); // stamps the read dates: the first pass had nothing shown to stamp
    testing::SignalCounter counter(model.get());
    pass();
    // Only the loop's own bookkeeping of the reading task moves.
    auto counts = counter.counts();
    counts.erase("refreshTaskChanged");
    counts.erase("readingTaskIDChanged");
    EXPECT_EQ(counts, (std::map<std::string, int>{}));

    // A real change signals its field once.
    counter.clear();
    rig.clock.advance(30);
    testing::writeFile(topic + "/new-file", "x");
    pass();
    counts = counter.counts();
    EXPECT_EQ(counts["groupsChanged"], 1);
    EXPECT_EQ(counts["gitReadAtChanged"], 1);
    EXPECT_EQ(counts["paneLoadsChanged"], 0) << "an identical pane-load answer is not assigned";
    EXPECT_TRUE(row(topic)->isDirty);
}

TEST_F(ReadingPass, ASavedSelectionIsTriedOnlyInTheFirstPass) {
    rig.defaults->set(SessionService::selectedWorktreeKey, rig.worktrees + "/alpha/no-such-row");
    pass();
    EXPECT_FALSE(model->selection());
    EXPECT_TRUE(model->hasRestoredSelection());
    rig.defaults->set(SessionService::selectedWorktreeKey, topic);
    pass();
    EXPECT_FALSE(model->selection());
}

TEST_F(ReadingPass, TheSelectionFollowsTheFreshRowsAndKeepsAPendingLaunch) {
    pass();
    // The selected row is replaced by the fresh one with the same path.
    model->setSelection(row(topic));
    testing::writeFile(topic + "/change", "x");
    rig.clock.advance(30);
    pass();
    ASSERT_TRUE(model->selection());
    EXPECT_TRUE(model->selection()->isDirty);

    // A selected placeholder missing from the reading stays selected.
    WorktreeItem placeholder;
    placeholder.worktree = Worktree{"alpha", alpha.path, "", alpha.path + "/.pending/fix-the-thing"};
    model->setSelection(placeholder);
    pass();
    EXPECT_EQ(model->selection(), placeholder);

    // A selected row whose worktree is gone is dropped.
    model->setSelection(row(topic));
    rig.sandbox.git(alpha.path, {"worktree", "remove", "--force", topic});
    rig.clock.advance(30);
    pass();
    EXPECT_FALSE(row(topic));
    EXPECT_FALSE(model->selection());
}

// A launch's selected placeholder ends when a reading lists the launch's new worktree: the selection
// moves to that row, so the row stays highlighted while the launch goes on. Two new rows at once name
// no successor: the placeholder stays selected until the launch ends.
TEST_F(ReadingPass, ASelectedPlaceholderHandsItsSelectionToTheNewWorktreeThatEndsIt) {
    struct Case {
        const char* name;
        std::vector<std::string> added;
        bool movesToNewRow;
    };
    const std::vector<Case> cases{
        {"one new worktree", {"launched"}, true},
        {"two new worktrees", {"first", "second"}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        pass();
        WorktreeItem placeholder;
        placeholder.worktree =
            Worktree{"alpha", alpha.path, "", alpha.path + "/.pending/" + test.added.front()};
        auto groups = model->groups();
        groups[0].items.push_back(placeholder);
        model->setGroups(groups);
        model->setSelection(placeholder);
        std::vector<std::string> paths;
        for (const auto& branch : test.added)
            paths.push_back(rig.addWorktree(alpha, branch, branch));
        rig.clock.advance(30);
        pass();
        EXPECT_FALSE(row(placeholder.worktree.path)) << "the new rows end the placeholder";
        ASSERT_TRUE(model->selection());
        EXPECT_EQ(model->selection()->worktree.path,
                  test.movesToNewRow ? paths.front() : placeholder.worktree.path);
        if (test.movesToNewRow) {
            EXPECT_EQ(rig.defaults->string(SessionService::selectedWorktreeKey), paths.front());
        }
    }
}

TEST_F(ReadingPass, PanesAreReadWhenAskedOrOnTheirCadence) {
    pass(); // 1: the wish made at creation
    pass(); // 2: read a moment ago, no wish
    rig.clock.advance(10);
    pass(true); // 3: wished for 10 s later
    rig.clock.advance(59);
    pass(); // 4: 59 s
    rig.clock.advance(1);
    pass(); // 5: 60 s
    model->setIsOnBattery([] { return true; });
    rig.clock.advance(120);
    pass(); // 6: 120 s on battery
    rig.clock.advance(180);
    pass(); // 7: 300 s on battery
    std::vector<bool> panes;
    for (const auto& call : rig.gate->calls())
        panes.push_back(call.readingPanes);
    EXPECT_EQ(panes, (std::vector<bool>{true, false, true, false, true, false, true}));
    EXPECT_EQ(model->panesReadAt(), rig.clock.now);
}

TEST_F(ReadingPass, PaneLoadsAreReadOnTheirOwnCadence) {
    pass();
    auto first = model->paneLoadsReadAt();
    rig.clock.advance(29);
    pass();
    EXPECT_EQ(model->paneLoadsReadAt(), first);
    rig.clock.advance(1);
    pass();
    EXPECT_EQ(model->paneLoadsReadAt(), rig.clock.now);
    model->setIsOnBattery([] { return true; });
    rig.clock.advance(299);
    pass();
    EXPECT_EQ(model->paneLoadsReadAt(), rig.clock.now.adding(-299));
}

TEST_F(ReadingPass, RowsAndFailuresChangedDuringTheReadingAreTheOnesMerged) {
    pass();
    pass(); // from here alpha's rows are read again only after 30 s
    rig.gate->close();
    auto refreshing = model->refresh(std::nullopt, false);
    ASSERT_TRUE(processEventsUntil([&] { return rig.gate->waiting() == 1; }));
    // While git is read, a launch inserts its placeholder and a launch fails on another.
    auto groups = model->groups();
    WorktreeItem launching, failing;
    launching.worktree = Worktree{"alpha", alpha.path, "", alpha.path + "/.pending/new-work"};
    failing.worktree = Worktree{"alpha", alpha.path, "", alpha.path + "/.pending/broken"};
    groups[0].items.push_back(launching);
    groups[0].items.push_back(failing);
    model->setGroups(groups);
    model->setLaunchFailures({{failing.worktree.path, LaunchFailure{"The agent did not start", {}}}});
    // Meanwhile a new worktree appears: it ends the placeholder without a failure.
    rig.addWorktree(alpha, "other", "other");
    rig.clock.advance(30);
    rig.gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return refreshing.isReady(); }));
    // The reading began before the new worktree existed: both placeholders are kept by that one.
    auto paths = testing::rowPaths(model->groups())[0];
    EXPECT_NE(std::find(paths.begin(), paths.end(), launching.worktree.path), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), failing.worktree.path), paths.end());
    pass(); // due again: the new row shows up and ends the placeholder without a failure
    paths = testing::rowPaths(model->groups())[0];
    EXPECT_EQ(std::find(paths.begin(), paths.end(), launching.worktree.path), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), failing.worktree.path), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), rig.worktrees + "/alpha/other"), paths.end());
}

TEST_F(ReadingPass, ARepositoryGoneFromDiskLeavesAndHostileNamesAreShownAsTheyAre) {
    // Quotes and bytes that are no UTF-8 in folder and branch names, as agents may write them.
    auto odd = rig.makeRepository("it's \"odd\"");
    auto branch = std::string("fix-\"quoted\"-'single'-\xff");
    auto oddTopic = rig.addWorktree(odd, branch, "odd topic");
    pass();
    ASSERT_EQ(model->groups().size(), 2u);
    auto found = row(oddTopic);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->worktree.branch.rfind("fix-\"quoted\"-'single'-", 0), 0u);

    // The repository is removed by hand: the next reading that reads it drops it.
    std::filesystem::remove_all(odd.path);
    std::filesystem::remove_all(oddTopic);
    rig.clock.advance(30);
    pass();
    ASSERT_EQ(model->groups().size(), 1u);
    EXPECT_EQ(model->groups()[0].repository.path, alpha.path);
}

} // namespace
} // namespace corvanta
