#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDataTests/Sessions/TranscriptRig.h"
#include "SessionFeature/Conversations/RepositorySessionsModel.h"
#include "TerminalUI/Status/ErrorLog.h"
#include "TerminalUI/Status/LaunchProgress.h"
#include "TestSupport/TestApplication.h"

#include <QTest>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

// A repository "shop" with one live worktree and one whose folder is gone, each with conversations
// in the sandbox home, and a session service over it.
struct ConversationsRig {
    TranscriptRig transcripts;
    Repository repository;
    std::string live;
    std::string gone;
    ErrorLog errors;
    std::shared_ptr<LaunchProgress> progress = LaunchProgress::make();

    ConversationsRig() {
        testApplication();
        repository = transcripts.fixture.sandbox.makeRepository("shop");
        live = transcripts.worktrees + "/shop/fix-cart";
        gone = transcripts.worktrees + "/shop/old-idea";
        transcripts.fixture.sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "fix-cart", live});
        transcripts.claude(live, "c-live", 300, "Fix the cart");
        transcripts.codex(live, "x-live", 200);
        transcripts.claude(gone, "c-gone", 400, "Try the old idea");
        transcripts.claude(repository.path, "c-main", 100, "");
    }

    SessionService service() const {
        auto processes = std::make_shared<FoundationProcessRunner>(transcripts.fixture.sandbox / "output");
        QuoltClient quolt(processes, SandvaultLauncher{"ann"}, false);
        return SessionService(
            transcripts.fixture.paths, transcripts.fixture.git, quolt,
            GitHubClient(processes, [] { return true; }), TranscriptReader{},
            EventSpool{transcripts.fixture.paths.eventsDirectory()}, transcripts.fixture.store,
            {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()}, processes, std::nullopt,
            FoundationModelClient{}, [](const std::string&) {}, transcripts.defaults);
    }

    std::shared_ptr<RepositorySessionsModel> model(std::optional<std::string> worktree = std::nullopt) {
        return RepositorySessionsModel::make(repository, service(), std::move(worktree), progress, errors);
    }

    static void loaded(RepositorySessionsModel& model) {
        auto loading = model.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loading.isReady(); }, 15000));
    }
};

std::vector<std::string> ids(const RepositorySessionsModel& model) {
    std::vector<std::string> found;
    for (const auto& pair : model.sessions())
        found.push_back(pair.session.id);
    return found;
}

TEST(RepositorySessionsModelTest, ListsTheScopeNewestFirstAndSelectsTheNewest) {
    ConversationsRig rig;
    struct Case {
        const char* name;
        std::optional<std::string> worktree;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"repository", std::nullopt, {"c-gone", "c-live", "rollout-x-live", "c-main"}},
        {"worktree", rig.live, {"c-live", "rollout-x-live"}},
        {"trailing slash matches nothing", rig.live + "/", {}},
        {"vanished worktree", rig.gone, {"c-gone"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = rig.model(test.worktree);
        EXPECT_FALSE(model->hasLoaded());
        ConversationsRig::loaded(*model);
        EXPECT_TRUE(model->hasLoaded());
        EXPECT_EQ(ids(*model), test.expected);
        if (test.expected.empty()) {
            EXPECT_FALSE(model->selected());
            EXPECT_FALSE(model->selectedWorktreePath());
        } else {
            ASSERT_TRUE(model->selected());
            EXPECT_EQ(model->selected()->id, test.expected.front());
        }
    }
}

TEST(RepositorySessionsModelTest, TheSelectedWorktreeFolderCountsOnlyWhileItExists) {
    ConversationsRig rig;
    auto model = rig.model();
    ConversationsRig::loaded(*model);
    ASSERT_EQ(model->selected()->id, "c-gone");
    EXPECT_FALSE(model->selectedWorktreePath());
    model->setSelected(model->sessions()[1].session);
    EXPECT_EQ(model->selectedWorktreePath(), rig.live);
    // Not in the list: nothing, even though the session's folder may exist.
    model->setSelected(TranscriptSession{"elsewhere"});
    EXPECT_FALSE(model->selectedWorktreePath());
}

TEST(RepositorySessionsModelTest, TitlesLocationsAndResumeLabels) {
    ConversationsRig rig;
    auto model = rig.model();
    fs::create_directories(rig.transcripts.fixture.sandbox / "a/b/c");
    auto existing = rig.transcripts.fixture.sandbox / "a/b/c";
    struct Case {
        std::string title;
        std::string worktree;
        std::string expectedTitle;
        std::string expectedLabel;
    };
    const std::vector<Case> cases{
        {"Fix the cart", "/w/shop/fix-cart", "Fix the cart", "Resuming Fix the cart"},
        {"", "/w/shop/fix-cart", "fix-cart", "Resuming an untitled conversation"},
        {"", "/w/shop/fix-cart/", "fix-cart", "Resuming an untitled conversation"},
        {"", "/", "Untitled conversation", "Resuming an untitled conversation"},
        {"", "", "Untitled conversation", "Resuming an untitled conversation"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.worktree + " / " + test.title);
        TranscriptSession session{"id"};
        session.title = test.title;
        EXPECT_EQ(model->title({session, test.worktree}), test.expectedTitle);
        EXPECT_EQ(RepositorySessionsModel::resumeLabel(session), test.expectedLabel);
    }

    const std::vector<std::pair<std::string, std::string>> locations{
        {existing, "b/c"},
        {"/w/shop/fix-cart", "shop/fix-cart (deleted)"},
        {"/nowhere-here", "nowhere-here (deleted)"},
        {"", " (deleted)"},
    };
    for (const auto& [path, expected] : locations)
        EXPECT_EQ(model->location(path), expected) << path;
    model->fileExists = [](const std::string&) { return true; };
    EXPECT_EQ(model->location("/repo"), "repo");
    EXPECT_EQ(model->location("/a/b/c"), "b/c");
}

TEST(RepositorySessionsModelTest, ResumeWorktreeTakesTheBranchFromTheFolder) {
    ConversationsRig rig;
    auto model = RepositorySessionsModel::make(Repository{"shop", "/src/shop"}, rig.service(), std::nullopt,
                                               nullptr, rig.errors);
    EXPECT_EQ(model->resumeWorktree("/w/shop/fix-cart"),
              (Worktree{"shop", "/src/shop", "fix-cart", "/w/shop/fix-cart"}));
    EXPECT_EQ(model->resumeWorktree("/").branch, "shop");
}

TEST(RepositorySessionsModelTest, DeletingSelectsTheNewestRemainingConversation) {
    ConversationsRig rig;
    auto model = rig.model(rig.live);
    ConversationsRig::loaded(*model);
    ASSERT_THAT(ids(*model), ElementsAre("c-live", "rollout-x-live"));
    auto newest = model->sessions()[0].session;
    auto older = model->sessions()[1].session;
    model->setSelected(older);

    // Deleting the newest while the older is selected: the selection goes back to the newest left.
    model->deleteConversation(newest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->sessions().size() == 1; }, 15000));
    EXPECT_FALSE(fs::exists(newest.path));
    EXPECT_EQ(model->selected(), older);

    // The last one: nothing is selected any more. The model outlives the page that dropped it.
    auto lone = rig.model(rig.gone);
    ConversationsRig::loaded(*lone);
    ASSERT_THAT(ids(*lone), ElementsAre("c-gone"));
    auto last = lone->sessions()[0].session;
    std::weak_ptr<RepositorySessionsModel> watched = lone;
    auto* raw = lone.get();
    bool emptied = false;
    QObject::connect(raw, &RepositorySessionsModel::sessionsChanged,
                     [&] { emptied = raw->sessions().empty(); });
    raw->deleteConversation(last);
    lone.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return emptied; }, 15000));
    EXPECT_FALSE(raw->selected());
    EXPECT_FALSE(fs::exists(last.path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.expired(); }, 15000));
    EXPECT_THAT(rig.errors.entries(), IsEmpty());
}

TEST(RepositorySessionsModelTest, AFailedDeleteIsReportedAndKeepsTheList) {
    ConversationsRig rig;
    auto model = rig.model(rig.live);
    ConversationsRig::loaded(*model);
    auto outside = rig.transcripts.fixture.sandbox / "not-a-transcript.jsonl";
    TranscriptRig::write(outside, "{}\n", 10);
    int changes = 0;
    QObject::connect(model.get(), &RepositorySessionsModel::sessionsChanged, [&] { ++changes; });

    model->deleteConversation(TranscriptSession{"x", "x", outside});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.errors.entries().empty(); }, 15000));
    EXPECT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"c-live", "rollout-x-live"}));
}

TEST(RepositorySessionsModelTest, ResumingHereNeedsTheWorktreeFolder) {
    ConversationsRig rig;
    auto model = rig.model();
    ConversationsRig::loaded(*model);
    ASSERT_EQ(model->selected()->id, "c-gone");
    int resumed = 0;
    model->resumeSelectedHere([&]() -> QCoro::Task<> {
        ++resumed;
        co_return;
    });
    EXPECT_FALSE(model->isResuming());
    EXPECT_THAT(rig.progress->steps(), IsEmpty());
    EXPECT_EQ(resumed, 0);
}

TEST(RepositorySessionsModelTest, TwoFailedResumesLeaveOneErrorEntry) {
    ConversationsRig rig;
    // A repository whose checkout is no git repository: every fresh worktree fails to be made.
    auto broken = rig.transcripts.fixture.sandbox / "not-a-repository";
    fs::create_directories(broken);
    auto model = RepositorySessionsModel::make(Repository{"shop", broken}, rig.service(), std::nullopt,
                                               rig.progress, rig.errors);
    model->listSessions = [&] {
        return std::vector<RepositorySessionsModel::Pair>{
            {TranscriptSession{"s1", "s1", "/gone.jsonl"}, rig.gone}};
    };
    ConversationsRig::loaded(*model);
    int resumed = 0;
    std::vector<bool> states;
    QObject::connect(model.get(), &RepositorySessionsModel::isResumingChanged,
                     [&] { states.push_back(model->isResuming()); });

    model->resumeSelected([&]() -> QCoro::Task<> {
        ++resumed;
        co_return;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() == 2; }, 30000));
    EXPECT_THAT(states, ElementsAre(true, false));
    EXPECT_EQ(resumed, 0);
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_THAT(rig.errors.entries().front().message,
                ::testing::StartsWith("Resuming an untitled conversation: "));
    EXPECT_THAT(rig.errors.entries().front().message, ::testing::HasSubstr("; then again: "));
    ASSERT_FALSE(rig.progress->steps().empty());
    EXPECT_EQ(rig.progress->steps().front().text, "Resuming into a fresh worktree");
}

} // namespace
