// The stack popover of a worktree row over real repositories: it lists the row's stack, leaves
// branches out and counts them in again through the stacks service, and cuts new branches on top.

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/PopoverContent.h"
#include "DashboardFeature/Sidebar/Controls/MiddleElidedLabel.h"
#include "DashboardFeature/Sidebar/Menus/StackPopover.h"
#include "DashboardFeatureTests/Support/StackRig.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::processEventsUntil;

// One row of the stack as the popover draws it.
struct Shown {
    // The base shows "–" and is not counted. The branches above it are numbered from 1, so main,
    // b1 and b2 read "–", "1" and "2".
    std::string position;
    std::string branch;
    std::string trailing; // "checked out", "leave" (the minus button) or nothing
    // Comparing field by field lets EXPECT_EQ check a whole list of rows at once, order included.
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it in failure messages,
// where b1's row reads "1 b1 [leave]" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << shown.position << " " << shown.branch << " [" << shown.trailing << "]";
}

// Searches the owner's whole subtree by object name. A missing label and an empty one both give
// "", so tests that need a label to be absent ask findChild for nullptr instead.
std::string labelText(const QWidget* owner, const char* name) {
    auto* label = owner->findChild<QLabel*>(name);
    // An eliding label is asked for its full text, so a comparison does not depend on the width
    // the row happens to have. With no label the cast yields null too, and control falls through
    // to the empty string.
    if (auto* elided = dynamic_cast<MiddleElidedLabel*>(label))
        return elided->fullText().toStdString();
    return label ? label->text().toStdString() : std::string();
}

// Rows come back in the order of the container's child list. The tests rely on that being bottom
// to top: index 1 is b1 and back() is the top branch.
std::vector<Shown> shownRows(const StackPopover& popover) {
    std::vector<Shown> found;
    auto* rows = popover.findChild<QWidget*>("rows");
    if (!rows)
        return found;
    // Only direct children count, so a widget nested deeper under the same name could not add a
    // row.
    for (auto* row : rows->findChildren<QWidget*>("stackRow", Qt::FindDirectChildrenOnly)) {
        Shown shown{labelText(row, "position"), labelText(row, "branch"), ""};
        // The "checked out" label is looked for first and the minus button only without it. A row
        // with neither, such as a base that is not checked out, keeps an empty trailing text.
        if (row->findChild<QLabel*>("checkedOut"))
            shown.trailing = labelText(row, "checkedOut");
        else if (row->findChild<QToolButton*>("leave"))
            shown.trailing = "leave";
        found.push_back(shown);
    }
    return found;
}

// Gives an empty list both when the section does not exist and when it holds no rows, so callers
// can test for "nothing left out" without knowing which it is.
std::vector<std::string> leftOutRows(const StackPopover& popover) {
    std::vector<std::string> found;
    if (auto* left = popover.findChild<QWidget*>("leftOut"))
        for (auto* row : left->findChildren<QWidget*>("excludedRow", Qt::FindDirectChildrenOnly))
            found.push_back(labelText(row, "branch"));
    return found;
}

// A button is matched to its branch through its parent widget, so the button and the "branch"
// label must stay inside the same row widget. The failure recorded for a missing button does not
// end the test. Callers therefore check the pointer with ASSERT_TRUE before using it.
QToolButton* buttonOf(const StackPopover& popover, const char* kind, const std::string& branch) {
    for (auto* button : popover.findChildren<QToolButton*>(kind))
        if (labelText(button->parentWidget(), "branch") == branch)
            return button;
    ADD_FAILURE() << "no " << kind << " button for " << branch;
    return nullptr;
}

// Writes a PNG beside the test binary for a person to look at. Only the saving is checked, as the
// picture is not compared with anything.
void savePicture(StackPopover& popover, const std::string& name) {
    popover.show();
    // The layout requests posted by the last change settle the popover's height.
    for (int round = 0; round < 3; ++round) {
        // Handling one layout request can post another for an enclosing widget, so a single pass
        // may grab the popover at an outdated height.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const auto path = std::string(CORVANTA_TEST_BINARY_DIR) + "/" + name + ".png";
    EXPECT_TRUE(popover.grab().save(QString::fromStdString(path))) << path;
}

// The rig's repository "alpha" with b1 on main in "lower" and b2 on b1 in "upper", read once.
struct StackPopoverTest : ::testing::Test {
    // Members are built in this order and destroyed in reverse. The rig comes first because all
    // the repositories need it, b1 must exist before b2 is cut from it, and the model goes away
    // before the rig it came from.
    testing::DashboardRig rig;
    Repository repository = rig.makeRepository("alpha");
    std::string lower = testing::addBranchOn(rig, repository, "b1", "main", "lower");
    std::string upper = testing::addBranchOn(rig, repository, "b2", "b1", "upper");
    std::unique_ptr<DashboardModel> model = rig.model();
    // Counts the calls of the callback given to every popover the test opens, so a test that opens
    // several in turn has to reset it.
    int created = 0;

    // The popovers are opened on rows looked up in the model, so the first reading must be
    // complete before a test body runs.
    void SetUp() override { testing::await(model->refresh(std::nullopt, false)); }

    // The popover comes back while its stack may still be being worked out. Tests of the loading
    // state look at it at once, the others call waitLoaded first. It refers to the model and the
    // counter, so it must not outlive the fixture.
    std::unique_ptr<StackPopover> open(const std::string& path) {
        auto popover = std::make_unique<StackPopover>(
            testing::rowAt(*model, path), *model, [this] { ++created; }, *rig.defaults);
        return popover;
    }
    // The stack has no value until it has been derived, and that needs the event loop to run. The
    // function returns void because ASSERT_TRUE cannot be used in one that returns a value.
    static void waitLoaded(const StackPopover& popover) {
        ASSERT_TRUE(processEventsUntil([&] { return popover.stack().has_value(); }));
    }
    // Asks git itself, not the model, so it proves what is really checked out. The trailing
    // newline is cut off, and a detached HEAD gives "".
    std::string branchOf(const std::string& path) const {
        auto name = rig.sandbox.git(path, {"branch", "--show-current"});
        return name.substr(0, name.find('\n'));
    }
    // The log holds successes as well as failures, so an empty log cannot be expected after a
    // branch was cut. Only the entries marked as errors are collected.
    std::vector<std::string> errors() const {
        std::vector<std::string> found;
        for (const auto& entry : rig.errors.entries())
            if (entry.isError)
                found.push_back(entry.message);
        return found;
    }
};

TEST_F(StackPopoverTest, ListsTheStackBottomToTopOnItsBase) {
    auto popover = open(upper);
    EXPECT_EQ(popover->content()->width(), 460);
    // These checks must come before any event is processed, because the loading text is gone once
    // the stack arrives.
    EXPECT_EQ(labelText(popover.get(), "loading"), "Working out which branches are stacked here…");
    EXPECT_EQ(labelText(popover.get(), "titleBranch"), "b2");
    EXPECT_FALSE(popover->newBranchField()->isEnabled()) << "nothing to stack on before the stack is known";

    waitLoaded(*popover);
    // Neither the base nor the checked out branch offers "leave"; of the three rows only b1 can be
    // dropped.
    EXPECT_EQ(shownRows(*popover),
              (std::vector<Shown>{{"–", "main", ""}, {"1", "b1", "leave"}, {"2", "b2", "checked out"}}));
    EXPECT_EQ(popover->findChild<QLabel*>("loading"), nullptr);
    EXPECT_EQ(popover->findChild<QLabel*>("lone"), nullptr);
    EXPECT_EQ(popover->findChild<QLabel*>("blocker"), nullptr);
    auto* leave = buttonOf(*popover, "leave", "b1");
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->accessibleName().toStdString(), "Leave b1 out of this stack");
    EXPECT_EQ(leave->accessibleDescription().toStdString(),
              "Leave b1 out of this stack; the branch itself is untouched");

    auto* create = popover->createButton();
    EXPECT_EQ(create->accessibleDescription().toStdString(),
              "Cut this branch on top of b2 in this same worktree");
    EXPECT_TRUE(popover->newBranchField()->isEnabled());
    EXPECT_FALSE(create->isEnabled()) << "an empty name";
    popover->newBranchField()->setText("b3");
    EXPECT_TRUE(create->isEnabled());
    popover->newBranchField()->clear();
    savePicture(*popover, "stack-popover-stack");
}

TEST_F(StackPopoverTest, LeavesABranchOutAndCountsItInAgain) {
    auto popover = open(upper);
    waitLoaded(*popover);
    auto* leave = buttonOf(*popover, "leave", "b1");
    ASSERT_TRUE(leave);
    leave->click();
    // No event has been processed since the click, so the exclusion must be in place when click()
    // returns. Only the stack itself is derived again later, which is why the rows are waited for
    // below.
    EXPECT_EQ(popover->excluded(), std::vector<std::string>{"b1"}) << "the exclusions are read first";
    EXPECT_EQ(leftOutRows(*popover), std::vector<std::string>{"b1"});
    ASSERT_TRUE(processEventsUntil([&] {
        auto rows = shownRows(*popover);
        return std::none_of(rows.begin(), rows.end(), [](const Shown& row) { return row.branch == "b1"; });
    }));
    EXPECT_EQ(popover->findChild<QLabel*>("lone"), nullptr) << "a branch is left out";
    EXPECT_EQ(branchOf(lower), "b1") << "the branch itself is untouched";
    savePicture(*popover, "stack-popover-left-out");

    // The exclusion is the stacks service's: another popover, and the model's stack, know it.
    auto row = testing::rowAt(*model, upper);
    EXPECT_EQ(model->excludedStackBranches(row), std::vector<std::string>{"b1"});
    auto again = open(upper);
    EXPECT_EQ(again->excluded(), std::vector<std::string>{"b1"}) << "read before the stack is derived";
    waitLoaded(*again);
    EXPECT_EQ(leftOutRows(*again), std::vector<std::string>{"b1"});
    // Asks the model directly, which shows that the derivation skips b1 and the popover does not
    // merely hide it.
    auto inferred = testing::await(model->inferredStack(row));
    EXPECT_EQ(std::count(inferred.branches.begin(), inferred.branches.end(), "b1"), 0);
    // From here on only the first popover is open, so the changes below are its own response to
    // the click.
    again.reset();

    auto* countIn = buttonOf(*popover, "countIn", "b1");
    ASSERT_TRUE(countIn);
    EXPECT_EQ(countIn->accessibleName().toStdString(), "Count b1 as part of this stack again");
    countIn->click();
    EXPECT_TRUE(popover->excluded().empty());
    EXPECT_TRUE(leftOutRows(*popover).empty()) << "off the list at once";
    ASSERT_TRUE(processEventsUntil([&] { return shownRows(*popover).size() == 3; }));
    // b1 returns to its old place between main and b2, not to the end of the list.
    EXPECT_EQ(shownRows(*popover)[1], (Shown{"1", "b1", "leave"}));
    EXPECT_TRUE(model->excludedStackBranches(row).empty());
    EXPECT_EQ(created, 0);
}

TEST_F(StackPopoverTest, CutsANewBranchOnTopInTheSameWorktree) {
    auto popover = open(upper);
    waitLoaded(*popover);
    // Return in an empty field does nothing.
    emit popover->newBranchField()->returnPressed();
    // The field was empty, so the signal must not have started anything. This is checked before
    // any event runs.
    EXPECT_FALSE(popover->isCreating());

    popover->newBranchField()->setText("b3");
    popover->createButton()->tap();
    EXPECT_TRUE(popover->isCreating());
    EXPECT_TRUE(popover->newBranchField()->text().isEmpty()) << "cleared before the work starts";
    EXPECT_FALSE(popover->newBranchField()->isEnabled());
    // Waits for both the callback and the idle button, since the callback alone would not show
    // that the popover has finished.
    ASSERT_TRUE(processEventsUntil([&] { return created == 1 && !popover->createButton()->isBusy(); }));
    EXPECT_FALSE(popover->isCreating());
    EXPECT_EQ(branchOf(upper), "b3");
    // The new branch starts exactly at b2's tip, with no commit of its own. Both outputs end in
    // the same newline, so they can be compared untrimmed.
    EXPECT_EQ(rig.sandbox.git(upper, {"rev-parse", "b3"}), rig.sandbox.git(upper, {"rev-parse", "b2"}));
    EXPECT_TRUE(errors().empty());
    ASSERT_FALSE(rig.errors.entries().empty());
    EXPECT_EQ(rig.errors.entries().back().message, "alpha: `b2`: stacked `b3` on it");
}

TEST_F(StackPopoverTest, TypedNamesReachGitOnlyWhenValid) {
    struct Case {
        const char* typed;
        bool valid;
    };
    // The refused names must stay ahead of the valid ones. Each refusal checks that the repository
    // holds exactly b1, b2 and main, while a valid case leaves its new branch behind.
    const std::vector<Case> cases{
        {"-f", false},         {"--orphan=x", false}, {"a..b", false},
        {"my branch", false},  {"   ", false},        {"b1.lock", false},
        {"été/ünïcode", true}, {"<b>bold</b>", true}, // git takes it; the popover must show it as written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // All cases share one fixture, so the counter and the log are emptied for each. Otherwise
        // a count of 1 or an old error could come from the case before.
        created = 0;
        rig.errors.clear();
        auto popover = open(upper);
        waitLoaded(*popover);
        popover->newBranchField()->setText(QString::fromUtf8(c.typed));
        emit popover->newBranchField()->returnPressed();
        // The callback runs once for a refused name too, so this wait serves both kinds of case.
        ASSERT_TRUE(processEventsUntil([&] { return created == 1 && !popover->isCreating(); }));
        EXPECT_TRUE(popover->newBranchField()->text().isEmpty());
        if (c.valid) {
            EXPECT_TRUE(errors().empty());
            // Ends the test on a mismatch, because the stack shown below and the checkout of b2
            // afterwards both build on this branch being current.
            ASSERT_EQ(branchOf(upper), c.typed);
            // The new branch heads the stack of the same worktree, its name shown as plain text.
            // Without commits of its own it shares b2's tip, and one branch a tip is shown.
            auto shown = open(upper);
            waitLoaded(*shown);
            auto rows = shownRows(*shown);
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back(), (Shown{"2", c.typed, "checked out"}));
            // With Qt's default automatic format, "<b>bold</b>" would be drawn as a bold word and
            // the tags would vanish.
            for (auto* label : shown->findChildren<QLabel*>())
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            // Puts the worktree back on b2 so that the next case starts from the same stack. The
            // branch just cut is not deleted.
            rig.sandbox.git(upper, {"checkout", "-q", "b2"});
        } else {
            EXPECT_EQ(errors(), std::vector<std::string>{"\"" + std::string(c.typed) +
                                                         "\" is not a valid branch name."});
            EXPECT_EQ(branchOf(upper), "b2") << "nothing changed";
            // Worktrees share their repository's branches, so listing them from the main checkout
            // would also reveal one created through the upper worktree.
            EXPECT_EQ(rig.sandbox.git(repository.path, {"branch", "--list", "--format=%(refname:short)"}),
                      "b1\nb2\nmain\n");
        }
    }
}

TEST_F(StackPopoverTest, ABranchPushingToAForkBlocksStacking) {
    // Both remotes are set up before the popover opens, and the model is not refreshed in between.
    rig.sandbox.git(repository.path, {"remote", "add", "origin", "https://github.com/acme/alpha.git"});
    rig.sandbox.recordFork(repository.path, "fork", "https://github.com/someone/alpha.git", "b2");
    auto popover = open(upper);
    waitLoaded(*popover);
    EXPECT_EQ(labelText(popover.get(), "blocker"),
              "GitHub does not support pull request stacks across forks.");
    EXPECT_FALSE(popover->newBranchField()->isEnabled());
    // A disabled field still accepts text set from code, so this checks that a name alone does not
    // enable the button while stacking is blocked.
    popover->newBranchField()->setText("b3");
    EXPECT_FALSE(popover->createButton()->isEnabled());
    // Calls the creation directly, past the disabled button, to show that it refuses by itself.
    // The typed name stays in the field, whereas a creation that starts clears it.
    testing::await(popover->create());
    EXPECT_EQ(created, 0) << "refused before reaching the model";
    EXPECT_EQ(popover->newBranchField()->text(), "b3");
    EXPECT_EQ(branchOf(upper), "b2");
    savePicture(*popover, "stack-popover-blocked");
}

TEST_F(StackPopoverTest, ALoneBranchSaysSoAsATable) {
    // A repository with neither main nor master has no base to stack on.
    auto trunk = rig.repositories + "/trunk";
    std::filesystem::create_directories(trunk);
    rig.sandbox.git(trunk, {"init", "-q", "-b", "trunk"});
    rig.sandbox.configure(trunk);
    rig.sandbox.commitFile(trunk, "README", "hello\n", "Initial commit");
    // The repository was added after SetUp's reading, so without another one the model would have
    // no row for it.
    testing::await(model->refresh(std::nullopt, false));

    struct Case {
        std::string path;
        std::string message;
        std::vector<Shown> rows;
    };
    // The two rows differ in position. On main the base itself is checked out and keeps its "–",
    // while trunk has no base under it and is numbered 1 as a branch.
    const std::vector<Case> cases{
        {repository.path,
         "This worktree is on main itself; cut a branch to start a stack.",
         {{"–", "main", "checked out"}}},
        {trunk, "Only trunk is here; nothing is stacked on it yet.", {{"1", "trunk", "checked out"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto popover = open(c.path);
        waitLoaded(*popover);
        EXPECT_EQ(labelText(popover.get(), "lone"), c.message);
        EXPECT_EQ(shownRows(*popover), c.rows);
    }
}

} // namespace
} // namespace corvanta
