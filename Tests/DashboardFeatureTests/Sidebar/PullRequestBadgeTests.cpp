// The pull-request badge of a worktree row: which items a summary shows, their help texts, the links
// a press opens, and the badge in real sidebar rows rendered for looking at.

#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Styles/NamedColour.h"
#include "DashboardFeature/Sidebar/Rows/PullRequestBadge.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using Names = std::vector<std::string>;

// The baseline is an open pull request with passing checks. Other fields keep their defaults, so
// each case changes just the facts it is about.
PullRequestSummary open(std::int64_t number) {
    PullRequestSummary made;
    made.number = number;
    made.url = "https://github.com/acme/app/pull/" + std::to_string(number);
    made.headBranch = "topic";
    made.state = "OPEN";
    made.checks = "SUCCESS";
    return made;
}

// The object names of the badge's items, in their order.
Names items(const PullRequestBadge& badge) {
    Names names;
    // A layout can also hold spacers, for which widget() is null; they are skipped, and the names
    // come out in layout order.
    for (int index = 0; index < badge.layout()->count(); ++index)
        if (auto* widget = badge.layout()->itemAt(index)->widget())
            names.push_back(widget->objectName().toStdString());
    return names;
}

// Searches direct children only, so a widget of the same name nested inside an item is not taken
// for the item. The result is null when the badge has no such item or when it is not a T.
template <class T = QWidget> T* item(const PullRequestBadge& badge, const char* name) {
    return badge.findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

std::string help(const PullRequestBadge& badge, const char* name) {
    auto* widget = item(badge, name);
    // The marker tells a missing item apart from one whose description is empty.
    return widget ? widget->accessibleDescription().toStdString() : "<none>";
}

TEST(PullRequestBadgeTests, ShowsTheItemsOfItsState) {
    testing::application();
    struct Case {
        const char* name;
        std::function<void(PullRequestSummary&)> change;
        std::int64_t position; // in a stack of `height`
        std::int64_t height;
        Names shown;
    };
    // Checks, conflicts, review and conversations show only while the state is "OPEN", and an
    // unknown state word is treated like a closed one. The stack items do not depend on that: a
    // merged request at 2 of 3 still shows them. A stack of height 1 shows none.
    const std::vector<Case> cases = {
        {"merged, alone", [](auto& s) { s.state = "MERGED"; }, 0, 0, {"number"}},
        {"merged in a stack",
         [](auto& s) { s.state = "MERGED"; },
         2,
         3,
         {"number", "stackIcon", "stackText"}},
        {"closed with everything",
         [](auto& s) {
             // Facts that would each add an item to an open request are set on purpose, so that a
             // lone number proves that closing hides them.
             s.state = "CLOSED";
             s.mergeable = "CONFLICTING";
             s.reviewDecision = "APPROVED";
             s.unresolvedComments = 3;
         },
         0,
         0,
         {"number"}},
        {"an unknown state word", [](auto& s) { s.state = "SOMETHING_NEW"; }, 0, 0, {"number"}},
        {"open, nothing known", [](auto& s) { s.mergeable = "UNKNOWN"; }, 0, 0, {"number", "checks"}},
        {"open with all of it",
         [](auto& s) {
             // Every optional item is switched on at once, which also fixes their order from left
             // to right.
             s.mergeable = "MERGEABLE";
             s.reviewDecision = "CHANGES_REQUESTED";
             s.unresolvedComments = 1;
         },
         1,
         2,
         {"number", "checks", "conflicts", "review", "conversations", "stackIcon", "stackText"}},
        {"an unknown review word",
         [](auto& s) { s.reviewDecision = "COMMENTED"; },
         0,
         0,
         {"number", "checks"}},
        {"a stack of one", [](auto&) {}, 1, 1, {"number", "checks"}},
    };
    for (const auto& c : cases) {
        auto summary = open(12);
        c.change(summary);
        // The standing's base and the help text are the same in all cases, as only position and
        // height decide about the stack items.
        PullRequestBadge badge(summary, StackStanding{c.position, c.height, "base"}, "stack help");
        EXPECT_EQ(items(badge), c.shown) << c.name;
    }
}

TEST(PullRequestBadgeTests, HelpTextsSayWhatEachItemMeansAndWhatAPressOpens) {
    testing::application();
    struct Case {
        const char* name;
        std::function<void(PullRequestSummary&)> change;
        const char* item;
        std::string help;
    };
    // Only the number and the checks end with this hint, since those are the items a press opens;
    // conflicts, review and conversations merely describe.
    const std::string tail = "; Ctrl-click for the system browser";
    // An unknown checks word appears in lower case and is otherwise kept: "<b>NEUTRAL</b>" reads
    // "CI <b>neutral</b>". Optional failures leave the word "passing" in place and are added after
    // it, with singular and plural kept apart.
    const std::vector<Case> cases = {
        {"number", [](auto&) {}, "number", "Open pull request #12 in the Browser tab" + tail},
        {"pending", [](auto& s) { s.checks = "PENDING"; }, "checks",
         "CI pending: open the checks page" + tail},
        {"two optional failures", [](auto& s) { s.optionalFailures = 2; }, "checks",
         "CI passing; 2 optional checks failing: open the checks page" + tail},
        {"one optional failure", [](auto& s) { s.optionalFailures = 1; }, "checks",
         "CI passing; 1 optional check failing: open the checks page" + tail},
        {"one failing run",
         [](auto& s) {
             s.checks = "FAILURE";
             // Exactly one link lets the press go straight to that run. With two, as in the next
             // case, no single run is the right one and the text names the checks page.
             s.failingCheckLinks = {"https://github.com/acme/app/actions/runs/1/job/2"};
         },
         "checks", "CI failure: open the one failing run" + tail},
        {"two failing runs",
         [](auto& s) {
             s.checks = "FAILURE";
             s.failingCheckLinks = {"https://x/1", "https://x/2"};
         },
         "checks", "CI failure: open the checks page" + tail},
        {"an unknown checks word", [](auto& s) { s.checks = "<b>NEUTRAL</b>"; }, "checks",
         "CI <b>neutral</b>: open the checks page" + tail},
        {"mergeable", [](auto& s) { s.mergeable = "MERGEABLE"; }, "conflicts",
         "No conflicts with the base branch"},
        {"conflicting", [](auto& s) { s.mergeable = "CONFLICTING"; }, "conflicts",
         "Conflicts with the base branch; rebase to resolve them"},
        {"approved", [](auto& s) { s.reviewDecision = "APPROVED"; }, "review", "Approved by a reviewer"},
        {"changes", [](auto& s) { s.reviewDecision = "CHANGES_REQUESTED"; }, "review",
         "A reviewer asked for changes"},
        {"required", [](auto& s) { s.reviewDecision = "REVIEW_REQUIRED"; }, "review",
         "Waiting on a required review"},
        {"one conversation", [](auto& s) { s.unresolvedComments = 1; }, "conversations",
         "1 unresolved review conversations"},
    };
    for (const auto& c : cases) {
        auto summary = open(12);
        c.change(summary);
        PullRequestBadge badge(summary);
        // The help is read from the accessible description, which holds the text unescaped.
        EXPECT_EQ(help(badge, c.item), c.help) << c.name;
    }
    // Both stack items carry the row's help; a help that looks like markup reaches the tip escaped.
    PullRequestBadge stacked(open(12), {2, 3}, "Stacked on <b>base</b>");
    EXPECT_EQ(help(stacked, "stackIcon"), "Stacked on <b>base</b>");
    EXPECT_EQ(help(stacked, "stackText"), "Stacked on <b>base</b>");
    // Position 2 in a stack of height 3 is written as "2/3".
    EXPECT_EQ(item<QLabel>(stacked, "stackText")->text(), "2/3");
    // Qt draws a tooltip that looks like markup as rich text, so an unescaped tag would vanish
    // from what the user reads.
    EXPECT_FALSE(item(stacked, "stackText")->toolTip().contains("<b>"));
    EXPECT_EQ(item(stacked, "checks")->accessibleName(), "Checks: success");
}

TEST(PullRequestBadgeTests, TheDotTakesTheColourOfTheChecks) {
    testing::application();
    PullRequestBadge reference(open(1));
    // Named colours are resolved against a palette, so the expected values use the one a badge
    // really has.
    const auto palette = reference.palette();
    struct Case {
        const char* checks;
        NamedColour colour;
    };
    // The words are compared with their case. Just "SUCCESS" gives green and "FAILURE" red in this
    // table; an empty word and a lower-case "success" both fall back to the orange of pending
    // checks.
    for (const auto& c : {Case{"SUCCESS", NamedColour::green}, Case{"FAILURE", NamedColour::red},
                          Case{"PENDING", NamedColour::orange}, Case{"", NamedColour::orange},
                          Case{"success", NamedColour::orange}}) {
        auto summary = open(1);
        summary.checks = c.checks;
        PullRequestBadge badge(summary);
        // The dot sits inside the checks item, so it is searched for from there and not among the
        // badge's direct children.
        auto* dot = item(badge, "checks")->findChild<Octicon*>();
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->name(), "octicon-dot-fill");
        EXPECT_EQ(dot->colour(), resolved(c.colour, palette)) << c.checks;
    }
}

TEST(PullRequestBadgeTests, PressesOpenThePullRequestAndTheChecksTheyName) {
    testing::application();
    std::vector<std::string> opened;
    // Collects the addresses in place of opening a browser. All badges in this test share the
    // list, so the final comparison also checks the order of the presses.
    auto record = [&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    };
    auto failing = open(7);
    failing.checks = "FAILURE";
    failing.failingCheckLinks = {"https://github.com/acme/app/actions/runs/9/job/3"};
    PullRequestBadge one(failing);
    one.setLinkHandler(record);
    QTest::mouseClick(item<QAbstractButton>(one, "number"), Qt::LeftButton);
    QTest::mouseClick(item<QAbstractButton>(one, "checks"), Qt::LeftButton);

    auto several = failing;
    // A second failing link changes the target of the same press: instead of a run, it is the pull
    // request's address with "/checks" added.
    several.failingCheckLinks.push_back("https://github.com/acme/app/actions/runs/9/job/4");
    PullRequestBadge many(several);
    many.setLinkHandler(record);
    QTest::mouseClick(item<QAbstractButton>(many, "checks"), Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://github.com/acme/app/pull/7",
                                                "https://github.com/acme/app/actions/runs/9/job/3",
                                                "https://github.com/acme/app/pull/7/checks"}));

    // Without a handler a press opens nothing and does not fail.
    PullRequestBadge unwired(failing);
    QTest::mouseClick(item<QAbstractButton>(unwired, "number"), Qt::LeftButton);
    // Three addresses came from the two wired badges, so an unchanged count shows that this press
    // reached no handler.
    EXPECT_EQ(opened.size(), 3u);
}

// --- In the sidebar ------------------------------------------------------------------------------------

struct BadgeInSidebar : ::testing::Test {
    // The rig comes first because the repository is made in it. The sidebar's actions refer back
    // to this fixture, so a sidebar must not outlive it; those made by view() are locals of the
    // test.
    testing::SidebarRig rig;
    Repository app = rig.makeRepository("app");
    std::map<std::string, StackStanding> standings;
    std::vector<std::string> opened;

    std::unique_ptr<DashboardView> view() {
        auto actions = rig.actions();
        // The standing is looked up by path at each call. A row without an entry gets a default
        // standing and shows no stack items.
        actions.stackStanding = [this](const WorktreeItem& item) {
            auto found = standings.find(item.worktree.path);
            return found == standings.end() ? StackStanding{} : found->second;
        };
        // Records the link and opens nothing, so the test can tell which address a press in a real
        // row leads to.
        actions.openLink = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        };
        return std::make_unique<DashboardView>(*rig.dashboard, rig.observed, rig.avatars, std::move(actions),
                                               "/home/ann", false);
    }

    // Makes a real worktree whose folder is named like its branch, and files the summary and any
    // standing under its path. It does not add the row to the model: the caller puts the returned
    // item into a group.
    WorktreeItem add(const std::string& branch, PullRequestSummary summary,
                     std::optional<StackStanding> standing = std::nullopt) {
        auto item = testing::SidebarRig::item(app, rig.addWorktree(app, branch, branch), branch);
        // The head branch of the baseline is replaced by the row's own branch, so that summary and
        // worktree agree.
        summary.headBranch = branch;
        rig.pullRequests[item.worktree.path] = summary;
        if (standing)
            standings[item.worktree.path] = *standing;
        return item;
    }
};

TEST_F(BadgeInSidebar, RendersEachStateAndAPressOnTheNumberReachesTheLinkOpener) {
    // The numbers 41 to 46 tell the six states apart in the pictures and in the links.
    auto failing = open(41);
    failing.checks = "FAILURE";
    failing.failingCheckLinks = {"https://github.com/acme/app/actions/runs/1/job/2"};
    failing.mergeable = "CONFLICTING";
    failing.reviewDecision = "CHANGES_REQUESTED";
    failing.unresolvedComments = 3;
    auto draft = open(42);
    draft.isDraft = true;
    draft.checks = "PENDING";
    draft.reviewDecision = "REVIEW_REQUIRED";
    auto merged = open(43);
    merged.state = "MERGED";
    auto queued = open(44);
    queued.isQueued = true;
    queued.mergeable = "MERGEABLE";
    queued.reviewDecision = "APPROVED";
    auto stacked = open(45);
    stacked.mergeable = "MERGEABLE";
    auto stackedMerged = open(46);
    stackedMerged.state = "MERGED";

    // The main checkout takes index 0, so the badge rows run from 1, the failing one, to 6, the
    // bottom of the stack. The indexes used below depend on this order.
    RepositoryGroup group{app, {testing::SidebarRig::item(app, app.path, "main")}, "main"};
    group.items.push_back(add("failing-with-conflicts", failing));
    group.items.push_back(add("draft", draft));
    group.items.push_back(add("merged", merged));
    group.items.push_back(add("queued", queued));
    // The upper branch is 2 of 2 and names the lower one as its base; the lower one is 1 of 2 and
    // has none.
    group.items.push_back(add("stacked-top", stacked, StackStanding{2, 2, "stacked-bottom"}));
    group.items.push_back(add("stacked-bottom", stackedMerged, StackStanding{1, 2, std::nullopt}));
    rig.dashboard->setGroups({group});
    // Index 4 is the queued row, so the pictures also show a badge on a selected row.
    rig.dashboard->setSelection(group.items[4]);

    // Only the window, base and text colours are changed; the other roles keep the values of the
    // default palette.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    for (const auto& [palette, name] :
         {std::pair{QPalette(), "pull-request-badges-light"}, std::pair{dark, "pull-request-badges-dark"}}) {
        // Each palette gets a new sidebar, so nothing coloured for the light picture is carried
        // over into the dark one.
        auto sidebar = view();
        sidebar->setPalette(palette);
        sidebar->setAutoFillBackground(true);
        sidebar->resize(320, 420);
        sidebar->show();
        // Called directly so that the rows are in place before the grab, with no turn of the event
        // loop in between.
        sidebar->apply();
        const auto path = std::string(CORVANTA_TEST_BINARY_DIR) + "/" + name + ".png";
        // The test only demands that the picture can be saved; what it looks like is left to a
        // person to judge.
        ASSERT_TRUE(sidebar->grab().save(QString::fromStdString(path)));
    }

    auto sidebar = view();
    sidebar->show();
    sidebar->apply();
    auto* row = sidebar->row(group.items[1].worktree.path);
    ASSERT_NE(row, nullptr);
    auto* badge = row->content()->findChild<PullRequestBadge*>("pullRequestBadge");
    ASSERT_NE(badge, nullptr);
    // The failing row has no standing, so it shows every item except the two for a stack.
    EXPECT_EQ(items(*badge), (Names{"number", "checks", "conflicts", "review", "conversations"}));
    // The count is taken just before the press, so selections recorded earlier do not matter.
    const auto selectedBefore = rig.selected.size();
    QTest::mouseClick(item<QAbstractButton>(*badge, "number"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"https://github.com/acme/app/pull/41"});
    // The press belongs to the link, not to the row.
    EXPECT_EQ(rig.selected.size(), selectedBefore);

    auto* top = sidebar->row(group.items[5].worktree.path)->content()->findChild<PullRequestBadge*>();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(item<QLabel>(*top, "stackText")->text(), "2/2");
    auto* bottom = sidebar->row(group.items[6].worktree.path)->content()->findChild<PullRequestBadge*>();
    // The lower branch is merged, so it loses its checks although the baseline says "SUCCESS", but
    // keeps its place in the stack.
    EXPECT_EQ(items(*bottom), (Names{"number", "stackIcon", "stackText"}));
}

} // namespace
} // namespace corvanta
