// The repository finder over a dashboard model whose GitHub is the gh stand-in: owners and
// repositories from the state record at once and then from GitHub, the row cap, typed owners, a late
// answer for an owner left since, the marks of repositories in the workspace and a failed clone.
#include "CorvantaData/GitHub/GhVersionGate.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDomain/Text/FuzzyMatcher.h"
#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Finder/FinderResults.h"
#include "DashboardFeature/Finder/GitHubLogin.h"
#include "DashboardFeature/Finder/RepositoryFinderPane.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// runsOf compares whole argument lists, so these must match what the client runs word for word and
// in the same order; one extra flag would make a count zero.
const std::vector<std::string> loginCall = {"api", "user", "--cache", "1h", "--jq", ".login"};
const std::vector<std::string> organisationsCall = {
    "api", "user/orgs?per_page=100", "--cache", "1h", "--paginate", "--jq", ".[].login"};
// The owner is the only part that varies. Tests use the result both to set an answer for that
// owner and to count how often gh was asked about it.
std::vector<std::string> listCall(const std::string& owner) {
    return {"repo", "list", owner, "--limit", "1000", "--json", "nameWithOwner", "--jq", ".[].nameWithOwner"};
}

struct FinderTest : ::testing::Test {
    void TearDown() override { settle(*model); }

    DashboardRig rig;
    GhStandIn gh;
    std::unique_ptr<DashboardModel> model;

    void SetUp() override { makeModel(gh.client()); }
    // The model over `github`: the stand-in's own client unless a test puts something between.
    void makeModel(const GitHubClient& github) {
        // The first call, from SetUp, finds no model. A later one replaces it, and the old model's
        // runs have to be over before the assignment below destroys it.
        if (model)
            settle(*model);
        // The same client goes to the service and to the model, so whatever a test puts between
        // them and gh is met on both paths. Quolt gets the refusing runner, while git uses the
        // rig's ordinary processes.
        auto service = rig.sessionService(GitClient(rig.processes, [] { return true; }),
                                          QuoltClient(rig.refusing, SandvaultLauncher{"tester"}, false),
                                          github, rig.processes);
        model = std::make_unique<DashboardModel>(service, rig.store, github, LaunchProgress::make(),
                                                 rig.environment(service));
        // The finder counts as open from the start, which lets a test see Escape turn the flag off
        // and a failed clone leave it on.
        model->setShowsRepositoryFinder(true);
    }
    // isVisibleTo tells whether the part would be seen if the finder were shown. Most tests never
    // show the pane, and a plain isVisible would then be false whatever its state.
    bool shows(const RepositoryFinderPane& finder, const QWidget* part) const {
        return part->isVisibleTo(&finder);
    }
    // Both fields are replaced, not merged: a call that names only owners also empties the stored
    // repositories.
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
        // The spy can only be attached once the pane exists, so this relies on ownersListed
        // arriving through the event loop and not from within the constructor.
        auto made = pane();
        QSignalSpy listed(made.get(), &RepositoryFinderPane::ownersListed);
        EXPECT_TRUE(processEventsUntil([&] { return listed.count() > 0; }));
        return made;
    }
    int runsOf(const std::vector<std::string>& arguments) const {
        return static_cast<int>(std::ranges::count(gh.arguments(), arguments));
    }
    // Names count from 1: owners(3) gives org1, org2 and org3. The row-cap test relies on this
    // numbering for its match count.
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
    // Holding back the login alone keeps the whole owner listing open, although the organisations
    // can answer at once. That leaves time to check the stored rows below.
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
    // The user's own login comes first, then the organisations in gh's order. The stored owners
    // are replaced, so neither cached name is left.
    EXPECT_EQ(finder->owners(), (std::vector<std::string>{"me", "acme", "beta"}));
    EXPECT_EQ(rig.store.load().organisations, finder->owners()); // kept for next time
}

// With nothing stored, the spinner shows while GitHub is asked and, once the listing has ended with no
// owners, gives way to the reason, the typed-owner road and the folder to clone into by hand.
TEST_F(FinderTest, TheListingSpinnerLastsOnlyWhileTheListingRunsThenTheReasonShows) {
    struct Case {
        const char* name;
        std::string version; // gh's "--version" answer; with one, gh is asked through the version gate
        std::string loginError;
        bool online;
        std::string reason;
    };
    // Three different reasons for having no owners: a gh below the needed version (2.23 against
    // 2.48), a gh without a login, and a machine that is offline. The notice has to tell them
    // apart.
    const std::vector<Case> cases = {
        {"gh-too-old", "gh version 2.23.0 (2023-02-27)\n", "", true,
         "gh 2.23.0 is too old: Corvanta needs gh 2.48 or later."},
        {"not-signed-in", "", "To get started with GitHub CLI, please run:  gh auth login\n", true,
         "gh is not signed in: run `gh auth login`"},
        {"offline", "", "", false, "GitHub cannot be reached: the machine is offline"},
    };
    for (const auto& c : cases) {
        settle(*model); // the last case's runs are over before its answers go
        gh.clearAnswers();
        // Each case needs its own release file: those of earlier cases stay on disk, and a shared
        // name would let the next answer through at once, before the spinner could be seen.
        auto release = gh.scratch() / (std::string("release-") + c.name);
        std::shared_ptr<ProcessRunner> runner = gh.runner();
        // The held call is the one that decides the case: the version question where the gate is
        // in use, otherwise the login call, set to end with status 4 and the case's error.
        if (!c.version.empty()) {
            gh.answerAfter(release, {"--version"}, c.version);
            runner = std::make_shared<GhVersionGate>(runner);
        } else {
            gh.answerAfter(release, loginCall, "", 4, c.loginError);
        }
        // The flag is copied into the closure because the model, with its client, lives on into
        // TearDown, when the local list of cases is already gone.
        makeModel(GitHubClient(runner, [online = c.online] { return online; }));
        auto finder = pane();
        QSignalSpy listed(finder.get(), &RepositoryFinderPane::ownersListed);
        // The release file does not exist yet, so the listing is still open: the spinner has to
        // show and the notice must not.
        EXPECT_TRUE(shows(*finder, finder->listingIndicator())) << c.name;
        EXPECT_FALSE(shows(*finder, finder->listingNotice())) << c.name;
        EXPECT_EQ(finder->listingLabel()->text(), "Listing organisations…");

        writeFile(release.string(), "");
        ASSERT_TRUE(processEventsUntil([&] { return listed.count() == 1; })) << c.name;
        EXPECT_TRUE(finder->owners().empty());
        EXPECT_FALSE(shows(*finder, finder->listingIndicator())) << c.name;
        ASSERT_TRUE(shows(*finder, finder->listingNotice())) << c.name;
        const auto notice = finder->listingNotice()->text().toStdString();
        // Only the start is compared with the reason, since the same notice goes on with the two
        // ways forward checked next.
        EXPECT_TRUE(notice.starts_with(c.reason)) << c.name << ": " << notice;
        EXPECT_NE(notice.find("type a GitHub login and press Return"), std::string::npos) << notice;
        EXPECT_NE(notice.find("clone a repository into " + rig.paths.sharedWorkspace + "/repositories/"),
                  std::string::npos)
            << notice;
        // As a user sees it: the notice's text drawn where the spinner was.
        finder->setAutoFillBackground(true);
        finder->resize(700, 460);
        finder->show();
        auto picture = snapshot(*finder, QStringLiteral("finder-no-owners-") + QString::fromLatin1(c.name));
        const auto area = areaIn(*finder->listingNotice(), *finder);
        // The commonest colour in the notice's area is taken as its background. More than 100
        // pixels that differ from it mean that text was really painted, which the visibility
        // checks alone cannot show.
        EXPECT_GT(pixelsUnlike(picture, area, commonColour(picture, area)), 100)
            << c.name << ": no text drawn";

        // Typing shows the (empty) result list; Return takes the typed owner all the same.
        finder->field()->setText("acme");
        // The stored and listed owners are both empty, so nothing can match. The list still takes
        // the notice's place as soon as there is a query.
        EXPECT_FALSE(shows(*finder, finder->listingNotice()));
        EXPECT_TRUE(shows(*finder, finder->resultList()));
        QTest::keyClick(finder->field(), Qt::Key_Return);
        EXPECT_EQ(finder->owner(), "acme");
        // The pane refers to the model, and the next pass replaces that model, so the pane goes
        // first.
        finder.reset();
    }
}

// In the repository step too: the spinner while gh lists, then why the list is empty.
TEST_F(FinderTest, AnEmptyRepositoryListingSaysWhy) {
    // Status and error are what gh ends with for this owner's listing. A status of 0 with no
    // output is a successful but empty listing, which needs another reason than a failure.
    struct Case {
        std::string owner;
        int status;
        std::string error;
        std::string notice; // the start of the notice
    };
    const std::vector<Case> cases = {
        {"ghost", 1, "GraphQL: Could not resolve to a User with the login of 'ghost'. (repositoryOwner)\n",
         "GraphQL: Could not resolve to a User with the login of 'ghost'."},
        {"quiet", 0, "", "GitHub lists no repositories of quiet that you can see."},
        {"bad_name!", 0, "", "\"bad_name!\" is not a GitHub login"},
    };
    store({});
    for (const auto& c : cases) {
        auto release = gh.scratch() / ("release-" + c.owner);
        gh.answerAfter(release, listCall(c.owner), "", c.status, c.error);
        // The owner listing is over before the pick, so the spinner and the label seen below
        // belong to the repository listing.
        auto finder = settledPane();
        QSignalSpy listed(finder.get(), &RepositoryFinderPane::repositoriesListed);
        finder->pick(c.owner);
        // For a name that cannot be a login there is no listing to wait for: the notice has to be
        // there directly after the pick. For the others the held answer lets the spinner be seen
        // first.
        if (isGitHubLogin(c.owner)) {
            EXPECT_TRUE(shows(*finder, finder->listingIndicator())) << c.owner;
            EXPECT_EQ(finder->listingLabel()->text(), "Listing repositories…");
            writeFile(release.string(), "");
            ASSERT_TRUE(processEventsUntil([&] { return listed.count() == 1; })) << c.owner;
        }
        EXPECT_FALSE(shows(*finder, finder->listingIndicator())) << c.owner;
        ASSERT_TRUE(shows(*finder, finder->listingNotice())) << c.owner;
        const auto notice = finder->listingNotice()->text().toStdString();
        EXPECT_TRUE(notice.starts_with(c.notice)) << notice;
        EXPECT_NE(notice.find("Go back to pick another owner"), std::string::npos) << notice;
    }
}

TEST_F(FinderTest, AtMostFifteenRowsInTheListedOrder) {
    struct Case {
        int listed;
        std::string query;
        std::size_t shown;
    };
    // The counts sit on both sides of the cap: 15 listed show 15, and 16 or 20 still show 15.
    // Blanks count as no query. With 20 owners, "org1" matches org1 and org10 to org19, which
    // makes 11 and stays below the cap.
    for (const auto& c :
         {Case{20, "", 15}, Case{15, "", 15}, Case{16, "", 15}, Case{20, "   ", 15}, Case{20, "org1", 11}}) {
        store(owners(c.listed));
        auto finder = settledPane();
        finder->field()->setText(QString::fromStdString(c.query));
        auto shown = finder->results();
        ASSERT_EQ(shown.size(), c.shown) << c.listed << " '" << c.query << "'";
        EXPECT_EQ(finder->resultList()->rowCount(), static_cast<int>(c.shown));
        // The listed order is only promised without a query, since typed text ranks the rows.
        // Three blanks normalise to nothing and so belong here.
        if (FuzzyMatcher::normalise(c.query).empty()) {
            const auto listed = owners(c.listed);
            EXPECT_EQ(shown, std::vector<std::string>(listed.begin(), listed.begin() + 15));
        }
    }
}

// Return in the owner step picks the highlighted row; with no row, the typed text when it is a login.
TEST_F(FinderTest, TypedOwners) {
    // The expected owner is what the step chooses even when it is no login; the last field tells
    // whether that choice may go on to gh.
    struct Case {
        std::string typed;
        std::string owner;  // the owner step's choice
        bool listsOnGitHub; // whether gh is asked for its repositories
    };
    // The limits of a login are tried one at a time: a forbidden character, a hyphen at either
    // end, 40 characters where 39 are allowed, and an inner space. A valid name keeps its
    // capitals.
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
        // Taking an owner moves the same field on to the repository step, so the owner's text must
        // be gone or it would filter the repositories.
        EXPECT_EQ(finder->query(), "");
        EXPECT_EQ(finder->title()->text().toStdString(), "Open repository in " + c.owner);
        EXPECT_EQ(finder->field()->placeholderText(), "Find a repository");
        if (c.listsOnGitHub) {
            EXPECT_TRUE(processEventsUntil([&] { return runsOf(listCall(c.owner)) > 0; })) << c.typed;
        } else {
            EXPECT_TRUE(finder->repositories().empty()) << c.typed;
        }
    }
    // Only the four logins reached gh.
    auto listings = [&] {
        // The owner calls start with "api" and the listings with "repo", so the first argument is
        // enough to tell them apart.
        return std::ranges::count_if(gh.arguments(), [](const auto& run) { return run.at(0) == "repo"; });
    };
    // The pane makes four listings: acme twice, then zeta-co and Zeta-Co-9. The one asked through
    // the model afterwards is the fifth, so a total of exactly five leaves no room for a name that
    // is no login.
    ASSERT_TRUE(processEventsUntil([&] { return listings() >= 4; }));
    await(model->repositories("acme"));
    EXPECT_EQ(listings(), 5);
}

// The typed-text road exists only in the owner step. "zzz" matches no repository of acme, and
// Return neither opens something by that name nor leaves the step.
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

// With three rows the highlight runs from 0 to 2: Up at 0 stays, and four presses of Down stop at
// 2. After the edit it is 0 again, so one Down and Return take the second row, a2.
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
    // The answer for acme is still held, so this row can only come from the state record.
    EXPECT_EQ(finder->results(), std::vector<std::string>{"acme/old"});
    QSignalSpy listed(finder.get(), &RepositoryFinderPane::repositoriesListed);
    writeFile(release.string(), "");
    ASSERT_TRUE(processEventsUntil([&] { return listed.count() == 1; }));
    EXPECT_EQ(finder->results(), (std::vector<std::string>{"acme/app", "acme/tools"}));
    // The fresh list replaces the stored one for this owner as well, so acme/old will not show
    // again next time.
    EXPECT_EQ(rig.store.load().ownerRepositories.at("acme"), finder->repositories());

    // A query is left in the field on purpose: going back has to clear it along with the
    // repositories, or "tool" would filter the owners.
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
    // The run for alpha must have started before the pane leaves, otherwise there might be no late
    // answer to drop.
    ASSERT_TRUE(processEventsUntil([&] { return runsOf(listCall("alpha")) == 1; }));
    finder->goBack();
    QSignalSpy listed(finder.get(), &RepositoryFinderPane::repositoriesListed);
    QSignalSpy dropped(finder.get(), &RepositoryFinderPane::repositoriesDropped);
    finder->pick("beta");
    ASSERT_TRUE(processEventsUntil([&] { return listed.count() == 1; }));
    writeFile(release.string(), "");
    // Waiting for the dropped signal proves that alpha's answer did arrive; without it the checks
    // below could pass simply because nothing had come yet.
    ASSERT_TRUE(processEventsUntil([&] { return dropped.count() == 1; }));
    EXPECT_EQ(finder->owner(), "beta");
    EXPECT_EQ(finder->repositories(), std::vector<std::string>{"beta/two"});
    EXPECT_EQ(listed.count(), 1);
}

TEST_F(FinderTest, RepositoriesInTheWorkspaceAreMarkedIgnoringCase) {
    store({}, {{"acme", {"acme/app", "acme/tools", "acme/site"}}});
    // The first group carries a GitHub name that differs from the listed one only in case. The
    // second has the local name "site" but no GitHub name, and the local name alone must not count
    // as a match.
    model->setGroups({RepositoryGroup{Repository{"app", "/r/app", "Acme/App"}, {}, "main"},
                      RepositoryGroup{Repository{"site", "/r/site", std::nullopt}, {}, "main"}});
    auto finder = settledPane();
    finder->pick("acme");
    // A row's icon is found by its object name and returned with its tooltip, so one comparison
    // covers both the mark and its explanation.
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
    gh.answer(GhStandIn::cloneQuestion("acme/app"), "", 1, "GraphQL: Could not resolve to a Repository");
    auto finder = settledPane();
    finder->pick("acme");
    // The first listing is counted before the clone starts, so that a count of two at the end can
    // only mean a second listing.
    ASSERT_TRUE(processEventsUntil([&] { return runsOf(listCall("acme")) == 1; }));
    finder->field()->setText("ap");
    // The opening line is gone again once the clone has failed, so its text is collected at each
    // status change and the first one is checked afterwards.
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
    // Owner and query survive the failure, so the user can try again without finding the
    // repository anew.
    EXPECT_EQ(finder->query(), "ap");
    ASSERT_TRUE(finder->errorLine()->isVisibleTo(finder.get()));
    EXPECT_TRUE(finder->errorLine()->text().startsWith("Cloning acme/app failed: "));
    EXPECT_NE(finder->errorLine()->text().indexOf("Could not resolve"), -1);
    EXPECT_TRUE(model->showsRepositoryFinder());
    // Both listings ran again.
    EXPECT_TRUE(processEventsUntil([&] { return runsOf(listCall("acme")) == 2 && runsOf(loginCall) == 2; }));
}

// Escape is pressed in the search field, which has to pass it on: the pane does not close itself
// but turns off the model's flag, set when the fixture made the model.
TEST_F(FinderTest, EscapeRemovesTheFinder) {
    auto finder = settledPane();
    QTest::keyClick(finder->field(), Qt::Key_Escape);
    EXPECT_FALSE(model->showsRepositoryFinder());
}

TEST(GitHubLoginTest, LettersDigitsAndInnerHyphensUpTo39) {
    for (const auto* login : {"a", "octo-cat", "Octo9", "a-b-c", "x--y"})
        EXPECT_TRUE(isGitHubLogin(login)) << login;
    EXPECT_TRUE(isGitHubLogin(std::string(39, 'a')));
    // These fail for different reasons: empty, a hyphen at an end, or a character outside ASCII
    // letters, digits and hyphens. "--help" matters since the login is passed to gh as an
    // argument, where it would read as an option.
    for (const auto* text : {"", "-a", "a-", "a_b", "a.b", "a b", "ö", "a/b", "--help"})
        EXPECT_FALSE(isGitHubLogin(text)) << text;
    EXPECT_FALSE(isGitHubLogin(std::string(40, 'a')));
}

// Line breaks stay because only spaces and tabs are cut. Text made of nothing else becomes empty.
TEST(FinderResultsTest, TrimsSpacesAndTabsButNotLineBreaks) {
    EXPECT_EQ(FinderResults::trimmed(" \tacme \t"), "acme");
    EXPECT_EQ(FinderResults::trimmed("\nacme\n"), "\nacme\n");
    EXPECT_EQ(FinderResults::trimmed(" \t "), "");
}

} // namespace
} // namespace corvanta::testing
