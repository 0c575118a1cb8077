// The branch stacks of the rows, re-derived a few rows per reading pass on a clock moved by hand:
// the selected repository first, stacked rows far more often than lone ones, slower on battery.

#include "CorvantaData/Platform/AppSettings.h"
#include "DashboardFeatureTests/Support/StackRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;

// Checks when the model derives a row's branch stack again, and which rows go first when too many
// are due. Each refresh is a pass: it derives stacks for due rows, keeps them in derivedStacks and
// puts the next due date in nextStackDerivation, both keyed by the row's path. The tests build
// real git branches, run a pass, move the rig's clock by hand where time has to go by, and compare
// the dates with that clock. An hour's delay thus takes no waiting and can be checked to the
// second.
std::vector<std::string> keys(const std::map<std::string, BranchStack>& stacks) {
    std::vector<std::string> found;
    for (const auto& [path, stack] : stacks)
        found.push_back(path);
    std::sort(found.begin(), found.end());
    return found;
}

// Works on a copy, so the caller's vector keeps its group order, which the first test needs to
// know which rows wait.
std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A pass takes eight rows and there are twelve: gamma's three, which go first, and nine others.
// The first pass derives 3 + 5 and leaves four. The second has those four and gamma's three again,
// seven in all, which fits.
TEST(StackRefresh, MoreDueRowsThanAPassTakesWaitWithTheSelectedRepositoryFirst) {
    testing::DashboardRig rig;
    // Groups come in order of their latest commits: alpha (4 rows), beta (5), gamma (3).
    auto alpha = rig.makeRepository("alpha");
    auto beta = rig.makeRepository("beta");
    auto gamma = rig.makeRepository("gamma");
    for (auto name : {"a1", "a2", "a3"})
        testing::addBranchOn(rig, alpha, name, "main", name, 1'690'000'300);
    for (auto name : {"b1", "b2", "b3", "b4"})
        testing::addBranchOn(rig, beta, name, "main", name, 1'690'000'200);
    // g2 is cut on g1, so the selected row is part of a stack and gets the short delay, while the
    // a and b branches stand alone on main. The older commits put gamma's group behind alpha's, so
    // its rows can go first only because of the selection.
    auto selected = testing::addBranchOn(rig, gamma, "g1", "main", "g1", 1'690'000'100);
    testing::addBranchOn(rig, gamma, "g2", "g1", "g2", 1'690'000'100);
    // The host directory belongs to beta but is no candidate for a stack: it must take none of the
    // eight places and get no date.
    auto host = rig.sandbox.makeRepository("host");
    rig.service().addHostDirectory(host.path, beta);
    rig.defaults->set(SessionService::selectedWorktreeKey, UserDefaults::Value(selected));

    auto model = rig.model();
    testing::SignalCounter emitted(model.get());
    await(model->refresh(std::nullopt, false));
    ASSERT_TRUE(model->selection());
    ASSERT_EQ(model->selection()->worktree.path, selected);

    // others keeps the order of the groups, alpha's four rows and then beta's five, so its first
    // five are the ones that fit beside gamma's three.
    std::vector<std::string> gammaRows;
    std::vector<std::string> others;
    bool listsHost = false;
    for (const auto& group : model->groups())
        for (const auto& item : group.items) {
            if (item.worktree.isHostDirectory) {
                listsHost = true;
                continue;
            }
            (group.repository.path == gamma.path ? gammaRows : others).push_back(item.worktree.path);
        }
    ASSERT_TRUE(listsHost);
    ASSERT_EQ(gammaRows.size(), 3u);
    ASSERT_EQ(others.size(), 9u);
    ASSERT_EQ(model->groups().front().repository.path, alpha.path) << "gamma is not first by itself";

    auto first = gammaRows;
    first.insert(first.end(), others.begin(), others.begin() + 5);
    EXPECT_EQ(keys(model->derivedStacks()), sorted(first));
    EXPECT_EQ(model->nextStackDerivation().size(), 8u);
    EXPECT_EQ(emitted.counts()["derivedStacksChanged"], 1) << "a pass stores its results at once";
    EXPECT_TRUE(model->derivedStacks().at(selected).isStacked());
    // A copy, since the next pass changes the model's own dates.
    auto firstDates = model->nextStackDerivation();

    // The next pass, a second later, takes the four that waited and leaves the others alone, but
    // for gamma's: restoring the selection re-reads its repository, which makes its rows due.
    rig.clock.advance(1);
    await(model->refresh(std::nullopt, false));
    auto all = gammaRows;
    all.insert(all.end(), others.begin(), others.end());
    EXPECT_EQ(keys(model->derivedStacks()), sorted(all));
    for (auto it = others.begin(); it != others.begin() + 5; ++it)
        EXPECT_EQ(model->nextStackDerivation().at(*it), firstDates.at(*it)) << *it;
    // g1 is stacked and so due again after 60 seconds; the four rows that waited are lone and get
    // 3600, counted from this pass and not from the first.
    EXPECT_EQ(model->nextStackDerivation().at(selected), rig.clock.now.adding(60));
    for (auto it = others.begin() + 5; it != others.end(); ++it)
        EXPECT_EQ(model->nextStackDerivation().at(*it), rig.clock.now.adding(3600)) << *it;
    EXPECT_EQ(model->derivedStacks().count(host.path), 0u);
    EXPECT_EQ(model->nextStackDerivation().count(host.path), 0u);
}

// A repository with a stacked pair of worktrees (b1 on main, b2 on b1) and a lone branch.
struct StackedAndLone {
    // addBranchOn returns the path of the new worktree, which is the key the tests look up in the
    // model's maps.
    explicit StackedAndLone(testing::DashboardRig& rig)
        : repository(rig.makeRepository("alpha")),
          lower(testing::addBranchOn(rig, repository, "b1", "main", "lower")),
          upper(testing::addBranchOn(rig, repository, "b2", "b1", "upper")),
          lone(testing::addBranchOn(rig, repository, "solo", "main", "lone")) {}

    // Members are initialised in the order they are declared here: the repository has to exist
    // before its branches, and b1 before b2, which is cut on it.
    Repository repository;
    std::string lower;
    std::string upper;
    std::string lone;
};

// A stacked row waits for the setting, or for 60 seconds when that is unset, zero or negative. A
// lone row waits 60 times as long, and battery power multiplies both by five: 90 gives 90 * 5 =
// 450 and 450 * 60 = 27000. Fractions are kept, so 1.5 gives a lone row 90.
TEST(StackRefresh, TheDelayAfterADerivationAsATable) {
    struct Case {
        const char* name;
        std::optional<UserDefaults::Value> setting; // "stackRefreshSeconds"
        bool onBattery;
        double stacked; // seconds until a stacked row is due again
        double lone;
    };
    const std::vector<Case> cases{
        {"unset", std::nullopt, false, 60, 3600},
        {"unset on battery", std::nullopt, true, 300, 18000},
        {"zero", UserDefaults::Value(0), false, 60, 3600},
        {"negative", UserDefaults::Value(-5), false, 60, 3600},
        {"a fraction", UserDefaults::Value(1.5), false, 1.5, 90},
        {"ninety on battery", UserDefaults::Value(90), true, 450, 27000},
    };
    // One rig serves all the cases and its clock stands still, so the snapshot and the setting
    // have to be reset at the top of the loop.
    testing::DashboardRig rig;
    StackedAndLone fixture(rig);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No snapshot of the previous model: every row is due at once.
        rig.store.update([](AppMetadata& record) { record.cachedSidebar.clear(); });
        if (c.setting)
            rig.defaults->set(AppSettings::stackIntervalKey, *c.setting);
        else
            rig.defaults->remove(AppSettings::stackIntervalKey);
        auto model = rig.model();
        // Has to be set before the pass, because the pass is what works out the due dates.
        model->setIsOnBattery([&c] { return c.onBattery; });
        await(model->refresh(std::nullopt, false));
        const auto& due = model->nextStackDerivation();
        ASSERT_TRUE(model->derivedStacks().at(fixture.upper).isStacked());
        ASSERT_FALSE(model->derivedStacks().at(fixture.lone).isStacked());
        // lower has the same delay as upper although it is cut straight from main: b2 stands on
        // it, which makes it part of the stack.
        EXPECT_EQ(due.at(fixture.upper), rig.clock.now.adding(c.stacked));
        EXPECT_EQ(due.at(fixture.lower), rig.clock.now.adding(c.stacked));
        EXPECT_EQ(due.at(fixture.lone), rig.clock.now.adding(c.lone));
        EXPECT_EQ(due.at(fixture.repository.path), rig.clock.now.adding(c.lone)) << "the base stands alone";
        model.reset();
    }
}

TEST(StackRefresh, StackedAndLoneRowsComeDueOnTheirOwnDelays) {
    testing::DashboardRig rig;
    StackedAndLone fixture(rig);
    auto model = rig.model();
    const auto start = rig.clock.now;
    await(model->refresh(std::nullopt, false));
    EXPECT_EQ(model->derivedStacks().at(fixture.lone), (BranchStack{"main", {"solo"}, "solo"}));

    // A branch cut on the lone one makes it stacked in git; the row does not see it until it is due.
    rig.sandbox.git(fixture.lone, {"checkout", "-q", "-b", "solo-top"});
    rig.sandbox.commitFile(fixture.lone, "top.txt", "top\n", "On top");
    rig.sandbox.git(fixture.lone, {"checkout", "-q", "solo"});

    rig.clock.advance(59);
    await(model->refresh(std::nullopt, false));
    EXPECT_EQ(model->nextStackDerivation().at(fixture.upper), start.adding(60)) << "not due yet";

    // 59 + 1 = 60, and a row is due at its date itself, not after it. The two stacked rows move on
    // to start + 120, while the lone one keeps start + 3600.
    rig.clock.advance(1);
    await(model->refresh(std::nullopt, false));
    EXPECT_EQ(model->nextStackDerivation().at(fixture.upper), start.adding(120));
    EXPECT_EQ(model->nextStackDerivation().at(fixture.lower), start.adding(120));
    EXPECT_EQ(model->nextStackDerivation().at(fixture.lone), start.adding(3600));
    EXPECT_EQ(model->derivedStacks().at(fixture.lone).branches, std::vector<std::string>{"solo"})
        << "the last derived stack stands between derivations";

    rig.clock.advance(3540); // start + 3600
    await(model->refresh(std::nullopt, false));
    // A stack also lists branches above the checked-out one, hence solo-top while solo is checked
    // out.
    EXPECT_EQ(model->derivedStacks().at(fixture.lone).branches,
              (std::vector<std::string>{"solo", "solo-top"}));
    // The delay follows the stack just derived, so the row changes from 3600 seconds to 60 in the
    // same pass.
    EXPECT_EQ(model->nextStackDerivation().at(fixture.lone), rig.clock.now.adding(60)) << "stacked now";
}

TEST(StackRefresh, AForcedRepositoryMakesAllItsRowsDue) {
    testing::DashboardRig rig;
    StackedAndLone fixture(rig);
    auto other = rig.makeRepository("beta");
    auto model = rig.model();
    await(model->refresh(std::nullopt, false));
    // beta's date is kept from the first pass, to compare it exactly after alpha has been forced.
    const auto otherDue = model->nextStackDerivation().at(other.path);

    rig.sandbox.git(fixture.lone, {"checkout", "-q", "-b", "solo-top"});
    rig.sandbox.commitFile(fixture.lone, "top.txt", "top\n", "On top");
    rig.sandbox.git(fixture.lone, {"checkout", "-q", "solo"});
    rig.clock.advance(5);
    // Naming the path makes the repository's rows due whatever their dates say. Five seconds on,
    // the stacked rows would otherwise have 55 seconds left and the lone ones 3595.
    await(model->refresh(fixture.repository.path, false));

    // Four rows fit in one pass, so none of them may still be due when it ends.
    for (const auto& path : {fixture.repository.path, fixture.lower, fixture.upper, fixture.lone})
        EXPECT_GT(model->nextStackDerivation().at(path), rig.clock.now) << path;
    // Counted from the forced pass, which is 65 seconds after the first one; a row left alone
    // would still stand at 60.
    EXPECT_EQ(model->nextStackDerivation().at(fixture.upper), rig.clock.now.adding(60));
    EXPECT_TRUE(model->derivedStacks().at(fixture.lone).isStacked()) << "derived afresh in this pass";
    EXPECT_EQ(model->nextStackDerivation().at(other.path), otherDue) << "other repositories wait";
}

} // namespace
} // namespace corvanta
