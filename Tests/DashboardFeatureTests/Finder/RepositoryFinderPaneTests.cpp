// The repository finder over a dashboard model whose GitHub is the gh stand-in: owners and
// repositories from the state record at once and then from GitHub, the row cap, typed owners, a late
// answer for an owner left since, the marks of repositories in the workspace and a failed clone.
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDomain/Text/FuzzyMatcher.h"
#include "DashboardFeature/Finder/FinderResults.h"
#include "DashboardFeature/Finder/GitHubLogin.h"
#include "DashboardFeature/Finder/RepositoryFinderPane.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"
#include "TerminalUI/Controls/HighlightedResultsList.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

const std::vector<std::string> loginCall = {"api", "user", "--cache", "1h", "--jq", ".login"};
const std::vector<std::string> organisationsCall = {
    "api", "user/orgs?per_page=100", "--cache", "1h", "--paginate", "--jq", ".[].login"};
std::vector<std::string> listCall(const std::string& owner) {
    return {"repo", "list", owner, "--limit", "1000", "--json", "nameWithOwner", "--jq", ".[].nameWithOwner"};
}

struct FinderTest : ::testing::Test {
    void TearDown() override { settle(*model); }

    DashboardRig rig;
    GhStandIn gh;
    std::unique_ptr<DashboardModel> model;

    void SetUp() override {
        SessionService service(rig.paths, GitClient(rig.processes, [] { return true; }),
                               QuoltClient(rig.refusing, SandvaultLauncher{"tester"}, false), gh.client(),
                               TranscriptReader{}, EventSpool{rig.paths.eventsDirectory()}, rig.store, {},
                               rig.processes, std::nullopt, FoundationModelClient{}, silentLaunchReporter,
                               rig.defaults);
        model = std::make_unique<DashboardModel>(service, rig.store, gh.client(), LaunchProgress::make(),
                                                 rig.environment(service));
        model->setShowsRepositoryFinder(true);
    }
    void store(std::vector<std::string> owners,
               std::map<std::string, std::vector<std::string>> repositories = {}) {
        rig.store.update([&](AppMetadata& record) {
            record.organisations = owners;
            record.ownerRepositories = repositories;
        });
    }
    std::unique_ptr<RepositoryFinderPane> pane() {
        return std::make_unique<RepositoryFinderPane>(*model, *rig.defaults);
    }
    // Waits for GitHub's owners (failing listings included) to have been applied.
    std::unique_ptr<RepositoryFinderPane> settledPane() {
        auto made = pane();
        QSignalSpy listed(made.get(), &RepositoryFinderPane::ownersListed);
        EXPECT_TRUE(processEventsUntil([&] { return listed.count() > 0; }));
        return made;
    }
    int runsOf(const std::vector<std::string>& arguments) const {
        return static_cast<int>(std::ranges::count(gh.arguments(), arguments));
    }
    static std::vector<std::string> owners(int count) {
        std::vector<std::string> made;
        for (int index = 1; index <= count; ++index)
            made.push_back("org" + std::to_string(index));
        return made;
    }
};

TEST_F(FinderTest, OwnersShowFromTheStateRecordAtOnceThenFromGitHub) {
    store({"cached-one", "cached-two"});
    auto release = gh.scratch() / "release";
    gh.answerAfter(release, loginCall, "me\n");
    gh.answer(organisationsCall, "acme\nbeta\n");
    auto finder = pane();
    EXPECT_EQ(finder->results(), (std::vector<std::string>{"cached-one", "cached-two"}));
    EXPECT_EQ(finder->resultList()->rowCount(), 2);
    EXPECT_EQ(finder->title()->text(), "Open repository");
    EXPECT_FALSE(finder->backButton()->isVisibleTo(finder.get()));

    QSignalSpy listed(finder.get(), &RepositoryFinderPane::ownersListed);
    writeFile(release.string(), "");
    ASSERT_TRUE(processEventsUntil([&] { return listed.count() == 1; }));
    EXPECT_EQ(finder->owners(), (std::vector<std::string>{"me", "acme", "beta"}));
    EXPECT_EQ(rig.store.load().organisations, finder->owners()); // kept for next time
}

TEST_F(FinderTest, NothingStoredAndNothingFetchedKeepsTheListingIndicator) {
    auto finder = settledPane();
    EXPECT_TRUE(finder->results().empty());
    EXPECT_TRUE(finder->listingIndicator()->isVisibleTo(finder.get()));
    EXPECT_FALSE(finder->resultList()->isVisibleTo(finder.get()));
    EXPECT_EQ(finder->listingLabel()->text(), "Listing organisations…");
    // Typing shows the (empty) result list instead.
    finder->field()->setText("x");
    EXPECT_FALSE(finder->listingIndicator()->isVisibleTo(finder.get()));
    EXPECT_TRUE(finder->resultList()->isVisibleTo(finder.get()));
}

TEST_F(FinderTest, AtMostFifteenRowsInTheListedOrder) {
    struct Case {
        int listed;
        std::string query;
        std::size_t shown;
    };
    for (const auto& c :
         {Case{20, "", 15}, Case{15, "", 15}, Case{16, "", 15}, Case{20, "   ", 15}, Case{20, "org1", 11}}) {
        store(owners(c.listed));
        auto finder = settledPane();
        finder->field()->setText(QString::fromStdString(c.query));
        auto shown = finder->results();
        ASSERT_EQ(shown.size(), c.shown) << c.listed << " '" << c.query << "'";
        EXPECT_EQ(finder->resultList()->rowCount(), static_cast<int>(c.shown));
        if (FuzzyMatcher::normalise(c.query).empty()) {
            const auto listed = owners(c.listed);
            EXPECT_EQ(shown, std::vector<std::string>(listed.begin(), listed.begin() + 15));
        }
    }
}

// Return in the owner step picks the highlighted row; with no row, the typed text when it is a login.
TEST_F(FinderTest, TypedOwners) {
    struct Case {
        std::string typed;
        std::string owner;  // the owner step's choice
        bool listsOnGitHub; // whether gh is asked for its repositories
    };
    const std::vector<Case> cases = {
        {"acm", "acme", true},             // a listed match wins over the typed text
        {"   ", "acme", true},             // white space ranks nothing: the first row
        {"  zeta-co\t", "zeta-co", true},  // no match: the text without its spaces and tabs
        {"Zeta-Co-9", "Zeta-Co-9", true},  //
        {"bad_name!", "bad_name!", false}, // no GitHub login: never handed to gh
        {"-leading", "-leading", false},   //
        {"trailing-", "trailing-", false}, //
        {std::string(40, 'z'), std::string(40, 'z'), false},
        {"zeta co", "zeta co", false},
    };
    store({"acme", "beta-org"});
    for (const auto& c : cases) {
        auto finder = settledPane();
        finder->field()->setText(QString::fromStdString(c.typed));
        QTest::keyClick(finder->field(), Qt::Key_Return);
        ASSERT_EQ(finder->owner(), c.owner) << "'" << c.typed << "'";
        EXPECT_EQ(finder->query(), "");
        EXPECT_EQ(finder->title()->text().toStdString(), "Open repository in " + c.owner);
        EXPECT_EQ(finder->field()->placeholderText(), "Find a repository");
        if (c.listsOnGitHub) {
            EXPECT_TRUE(processEventsUntil([&] { return runsOf(listCall(c.owner)) > 0; })) << c.typed;
        } else {
            EXPECT_TRUE(finder->repositories().empty()) << c.typed;
            EXPECT_EQ(finder->listingLabel()->text(), "Listing repositories…");
        }
    }
    // Only the four logins reached gh.
    auto listings = [&] {
        return std::ranges::count_if(gh.arguments(), [](const auto& run) { return run.at(0) == "repo"; });
    };
    ASSERT_TRUE(processEventsUntil([&] { return listings() >= 4; }));
    await(model->repositories("acme"));
    EXPECT_EQ(listings(), 5);
}

TEST_F(FinderTest, ReturnWithoutARowInTheRepositoryStepOrWithAnEmptyFieldDoesNothing) {
    store({}, {{"acme", {"acme/app"}}});
    auto finder = settledPane();
    QTest::keyClick(finder->field(), Qt::Key_Return);
    EXPECT_FALSE(finder->owner());
    finder->pick("acme");
    finder->field()->setText("zzz");
    QTest::keyClick(finder->field(), Qt::Key_Return);
    EXPECT_EQ(finder->owner(), "acme");
    EXPECT_FALSE(finder->isOpening());
}

TEST_F(FinderTest, ArrowsMoveTheHighlightWithinTheRowsAndAnEditPutsItBack) {
    store({"a1", "a2", "a3"});
    auto finder = settledPane();
    auto* field = finder->field();
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(finder->highlighted(), 0);
    for (int press = 0; press < 4; ++press)
        QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(finder->highlighted(), 2);
    EXPECT_TRUE(finder->resultList()->isHighlighted(2));
    field->setText("a");
    EXPECT_EQ(finder->highlighted(), 0);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(finder->owner(), "a2");
}

TEST_F(FinderTest, RepositoriesShowFromTheStateRecordThenFromGitHubAndBackKeepsTheOwners) {
    store({"acme", "beta"}, {{"acme", {"acme/old"}}});
    auto release = gh.scratch() / "release";
    gh.answerAfter(release, listCall("acme"), "acme/app\nacme/tools\n");
    auto finder = settledPane();
    finder->pick("acme");
    EXPECT_EQ(finder->results(), std::vector<std::string>{"acme/old"});
    QSignalSpy listed(finder.get(), &RepositoryFinderPane::repositoriesListed);
    writeFile(release.string(), "");
    ASSERT_TRUE(processEventsUntil([&] { return listed.count() == 1; }));
    EXPECT_EQ(finder->results(), (std::vector<std::string>{"acme/app", "acme/tools"}));
    EXPECT_EQ(rig.store.load().ownerRepositories.at("acme"), finder->repositories());

    finder->field()->setText("tool");
    finder->backButton()->click();
    EXPECT_FALSE(finder->owner());
    EXPECT_EQ(finder->query(), "");
    EXPECT_TRUE(finder->repositories().empty());
    EXPECT_EQ(finder->owners(), (std::vector<std::string>{"acme", "beta"}));
}

TEST_F(FinderTest, ALateAnswerForAnOwnerLeftSinceIsDropped) {
    store({"alpha", "beta"});
    auto release = gh.scratch() / "release";
    gh.answerAfter(release, listCall("alpha"), "alpha/one\n");
    gh.answer(listCall("beta"), "beta/two\n");
    auto finder = settledPane();
    finder->pick("alpha");
    ASSERT_TRUE(processEventsUntil([&] { return runsOf(listCall("alpha")) == 1; }));
    finder->goBack();
    QSignalSpy listed(finder.get(), &RepositoryFinderPane::repositoriesListed);
    QSignalSpy dropped(finder.get(), &RepositoryFinderPane::repositoriesDropped);
    finder->pick("beta");
    ASSERT_TRUE(processEventsUntil([&] { return listed.count() == 1; }));
    writeFile(release.string(), "");
    ASSERT_TRUE(processEventsUntil([&] { return dropped.count() == 1; }));
    EXPECT_EQ(finder->owner(), "beta");
    EXPECT_EQ(finder->repositories(), std::vector<std::string>{"beta/two"});
    EXPECT_EQ(listed.count(), 1);
}

TEST_F(FinderTest, RepositoriesInTheWorkspaceAreMarkedIgnoringCase) {
    store({}, {{"acme", {"acme/app", "acme/tools", "acme/site"}}});
    model->setGroups({RepositoryGroup{Repository{"app", "/r/app", "Acme/App"}, {}, "main"},
                      RepositoryGroup{Repository{"site", "/r/site", std::nullopt}, {}, "main"}});
    auto finder = settledPane();
    finder->pick("acme");
    auto mark = [&](int index) {
        auto* frame = finder->resultList()->rowFrame(index);
        for (const auto* name : {"internaldrive", "icloud.and.arrow.down"})
            if (auto* row = frame->findChild<QWidget*>(name))
                return std::string(name) + " | " + row->toolTip().toStdString();
        return std::string("none");
    };
    EXPECT_EQ(mark(0), "internaldrive | In the workspace already; opens it");
    EXPECT_EQ(mark(1), "icloud.and.arrow.down | Clones into the workspace, then opens it");
    EXPECT_EQ(mark(2), "icloud.and.arrow.down | Clones into the workspace, then opens it");
}

TEST_F(FinderTest, AFailedCloneComesBackToTheRepositoryStepWithItsRedLine) {
    store({"acme"}, {{"acme", {"acme/app"}}});
    gh.answer(listCall("acme"), "acme/app\nacme/tools\n");
    gh.answer({"repo", "clone", "acme/app", "app"}, "", 1, "GraphQL: Could not resolve to a Repository");
    auto finder = settledPane();
    finder->pick("acme");
    ASSERT_TRUE(processEventsUntil([&] { return runsOf(listCall("acme")) == 1; }));
    finder->field()->setText("ap");
    std::vector<QString> openingLines;
    QObject::connect(model.get(), &DashboardModel::statusChanged,
                     [&] { openingLines.push_back(finder->openingLabel()->text()); });
    QTest::keyClick(finder->field(), Qt::Key_Return);
    EXPECT_TRUE(finder->isOpening());
    EXPECT_TRUE(finder->openingPage()->isVisibleTo(finder.get()));

    ASSERT_TRUE(processEventsUntil([&] { return !finder->isOpening(); }));
    ASSERT_FALSE(openingLines.empty());
    EXPECT_EQ(openingLines.front(), "Cloning acme/app…");
    EXPECT_FALSE(finder->openingPage()->isVisibleTo(finder.get()));
    EXPECT_EQ(finder->owner(), "acme");
    EXPECT_EQ(finder->query(), "ap");
    ASSERT_TRUE(finder->errorLine()->isVisibleTo(finder.get()));
    EXPECT_TRUE(finder->errorLine()->text().startsWith("Cloning acme/app failed: "));
    EXPECT_NE(finder->errorLine()->text().indexOf("Could not resolve"), -1);
    EXPECT_TRUE(model->showsRepositoryFinder());
    // Both listings ran again.
    EXPECT_TRUE(processEventsUntil([&] { return runsOf(listCall("acme")) == 2 && runsOf(loginCall) == 2; }));
}

TEST_F(FinderTest, EscapeRemovesTheFinder) {
    auto finder = settledPane();
    QTest::keyClick(finder->field(), Qt::Key_Escape);
    EXPECT_FALSE(model->showsRepositoryFinder());
}

TEST(GitHubLoginTest, LettersDigitsAndInnerHyphensUpTo39) {
    for (const auto* login : {"a", "octo-cat", "Octo9", "a-b-c", "x--y"})
        EXPECT_TRUE(isGitHubLogin(login)) << login;
    EXPECT_TRUE(isGitHubLogin(std::string(39, 'a')));
    for (const auto* text : {"", "-a", "a-", "a_b", "a.b", "a b", "ö", "a/b", "--help"})
        EXPECT_FALSE(isGitHubLogin(text)) << text;
    EXPECT_FALSE(isGitHubLogin(std::string(40, 'a')));
}

TEST(FinderResultsTest, TrimsSpacesAndTabsButNotLineBreaks) {
    EXPECT_EQ(FinderResults::trimmed(" \tacme \t"), "acme");
    EXPECT_EQ(FinderResults::trimmed("\nacme\n"), "\nacme\n");
    EXPECT_EQ(FinderResults::trimmed(" \t "), "");
}

} // namespace
} // namespace corvanta::testing
