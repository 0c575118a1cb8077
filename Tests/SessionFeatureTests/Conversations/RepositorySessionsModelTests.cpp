/*
 * Runs the conversation model against real transcripts and a real git repository in the rig's
 * sandbox. A typical test loads a model, deletes or resumes a conversation, lets the event loop
 * run until the effect shows, then compares the list, the selection, the error log and the files
 * on disk. Deleting and resuming finish after the call returns, so their results have to be
 * awaited. Failures are expected in the shared error log, not as exceptions at the call.
 */
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "SessionFeatureTests/Conversations/ConversationsRig.h"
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

// Keeps the model's order, so comparing the result checks the sorting as well as the membership.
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
    // The rig's dates 400, 300, 200 and 100 set the repository order. A worktree scope is matched
    // by its path text, so the trailing slash yields an empty list even though it names the same
    // folder. The vanished worktree still lists its conversation, because the transcript lives
    // outside that folder.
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
        // An empty list leaves the selection unset, and without a selection there is no worktree
        // path either.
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
    // Index 1 is c-live, the second newest, whose worktree the rig really created.
    model->setSelected(model->sessions()[1].session);
    EXPECT_EQ(model->selectedWorktreePath(), rig.live);
    // Not in the list: nothing, even though the session's folder may exist.
    model->setSelected(TranscriptSession{"elsewhere"});
    EXPECT_FALSE(model->selectedWorktreePath());
}

// The model is not loaded here: titles, locations and labels are worked out from the arguments,
// not from the list.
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
    // An empty title falls back to the last folder name, ignoring a trailing slash, and to a fixed
    // text when the path has no name to give. The resume label does not use the folder, so it says
    // untitled in all four cases without a title.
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

    // A location is the last two path components, or one if there is no more, with a suffix when
    // the folder does not exist. An empty path leaves the suffix alone, with its leading space.
    const std::vector<std::pair<std::string, std::string>> locations{
        {existing, "b/c"},
        {"/w/shop/fix-cart", "shop/fix-cart (deleted)"},
        {"/nowhere-here", "nowhere-here (deleted)"},
        {"", " (deleted)"},
    };
    for (const auto& [path, expected] : locations)
        EXPECT_EQ(model->location(path), expected) << path;
    // Replaces the disk check, so made-up paths count as existing and lose the suffix.
    model->fileExists = [](const std::string&) { return true; };
    EXPECT_EQ(model->location("/repo"), "repo");
    EXPECT_EQ(model->location("/a/b/c"), "b/c");
}

// The worktree is described from its path alone; the folder does not have to exist. The branch is
// the last path component, and the root path, which has none, gives "shop" instead.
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
    // Selecting the older one first makes the deletion hit a conversation that is not selected.
    model->setSelected(older);

    // Deleting the newest while the older is selected: the selection goes back to the newest left.
    model->deleteConversation(newest);
    // The list shrinks when the deletion has finished, so the file and the selection are checked
    // after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->sessions().size() == 1; }, 15000));
    EXPECT_FALSE(fs::exists(newest.path));
    EXPECT_EQ(model->selected(), older);

    // The last one: nothing is selected any more. The model outlives the page that dropped it.
    auto lone = rig.model(rig.gone);
    ConversationsRig::loaded(*lone);
    ASSERT_THAT(ids(*lone), ElementsAre("c-gone"));
    auto last = lone->sessions()[0].session;
    // Watches the model's lifetime without extending it, so the test can tell when the last owner
    // has let go.
    std::weak_ptr<RepositorySessionsModel> watched = lone;
    auto* raw = lone.get();
    bool emptied = false;
    QObject::connect(raw, &RepositorySessionsModel::sessionsChanged,
                     [&] { emptied = raw->sessions().empty(); });
    // The deletion has to start before the test drops its own reference. From then on the running
    // deletion must keep the model alive, or sessionsChanged would not arrive and the wait below
    // would time out. Once it is done the model must be released, which the weak pointer shows.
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
    // The file really exists, so the failure is not caused by a missing file, and its survival can
    // be checked afterwards.
    TranscriptRig::write(outside, "{}\n", 10);
    int changes = 0;
    // Connected after the load, so the count covers the deletion alone and must stay at zero.
    QObject::connect(model.get(), &RepositorySessionsModel::sessionsChanged, [&] { ++changes; });

    model->deleteConversation(TranscriptSession{"x", "x", outside});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.errors.entries().empty(); }, 15000));
    EXPECT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"c-live", "rollout-x-live"}));
}

// The selected conversation's folder is gone, so the request is turned down before any work
// begins. That is why the state is checked straight after the call, without waiting: not resuming,
// no progress step and no callback.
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
    // Replaces the listing, so the load yields this one untitled conversation without reading
    // transcripts and then selects it.
    model->listSessions = [&] {
        return std::vector<RepositorySessionsModel::Pair>{
            {TranscriptSession{"s1", "s1", "/gone.jsonl"}, rig.gone}};
    };
    ConversationsRig::loaded(*model);
    int resumed = 0;
    std::vector<bool> states;
    // Connected before the resume starts, because the change to true would otherwise be missed.
    // Recording the signals also shows that two attempts count as one resume: true once, then
    // false once.
    QObject::connect(model.get(), &RepositorySessionsModel::isResumingChanged,
                     [&] { states.push_back(model->isResuming()); });

    model->resumeSelected([&]() -> QCoro::Task<> {
        ++resumed;
        co_return;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() == 2; }, 30000));
    EXPECT_THAT(states, ElementsAre(true, false));
    EXPECT_EQ(resumed, 0);
    // Both attempts failed, yet there is one entry: the second failure is joined to the first by
    // "; then again: ".
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_THAT(rig.errors.entries().front().message,
                ::testing::StartsWith("Resuming an untitled conversation: "));
    EXPECT_THAT(rig.errors.entries().front().message, ::testing::HasSubstr("; then again: "));
    ASSERT_FALSE(rig.progress->steps().empty());
    EXPECT_EQ(rig.progress->steps().front().text, "Resuming into a fresh worktree");
}

} // namespace

namespace {

TEST(RepositorySessionsModelTest, ADeletedCodexConversationLeavesTheListAtOnce) {
    ConversationsRig rig;
    auto model = rig.model(rig.live);
    ConversationsRig::loaded(*model);
    ASSERT_THAT(ids(*model), ElementsAre("c-live", "rollout-x-live"));
    auto codex = model->sessions()[1].session;
    // Straight after the load, well within the index's reuse of its last walk.
    model->deleteConversation(codex);
    // Waits for both effects, the file gone and the list shortened, so the test does not depend on
    // which comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(codex.path) && ids(*model).size() == 1; }, 15000))
        << ids(*model).size();
    EXPECT_THAT(ids(*model), ElementsAre("c-live"));
    EXPECT_THAT(rig.errors.entries(), IsEmpty());
    // Another listing in the same second agrees.
    auto again = rig.model(rig.live);
    ConversationsRig::loaded(*again);
    EXPECT_THAT(ids(*again), ElementsAre("c-live"));
}

TEST(RepositorySessionsModelTest, TitlesAreCutBetweenCharactersNotInsideThem) {
    ConversationsRig rig;
    // A family emoji is one character of several code points and many bytes.
    std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
    // One family is five code points and 18 bytes: three emoji of 4 bytes and two joiners of 3.
    // The title is 150 of them, and the expected cut keeps 100, which is 1800 bytes. Cutting at
    // 100 code points would leave 20 families, and cutting at 100 bytes would split the sixth.
    std::string long_;
    for (int count = 0; count < 150; ++count)
        long_ += family;
    // Date 500 is newer than the rig's own conversations, which puts this one at the front of the
    // list.
    rig.transcripts.claude(rig.live, "c-family", ConversationsRig::daysAgo(500), long_);
    auto model = rig.model(rig.live);
    ConversationsRig::loaded(*model);
    ASSERT_EQ(ids(*model).front(), "c-family");
    std::string expected;
    for (int count = 0; count < 100; ++count)
        expected += family;
    EXPECT_EQ(model->title(model->sessions().front()), expected);
}

} // namespace

namespace {

TEST(RepositorySessionsModelTest, AFailedResumeNotesTheWorktreeItLeft) {
    ConversationsRig rig;
    auto model = rig.model();
    ConversationsRig::loaded(*model);
    // The gone worktree's conversation, whose transcript is gone too: each fresh worktree is made,
    // then the resume fails on the missing transcript or on the sandbox user this machine lacks.
    auto session = model->sessions()[0].session;
    ASSERT_EQ(session.id, "c-gone");
    // Removed after the load, so the model still lists and selects a conversation whose file is
    // gone.
    fs::remove(session.path);
    const auto before = rig.transcripts.fixture.git.worktrees(rig.repository).size();
    model->resumeSelected({});
    // This relies on the model already being in the resuming state when resumeSelected returns;
    // otherwise the wait would end at once, before either attempt had run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isResuming(); }, 60000));

    std::vector<std::string> left;
    for (const auto& worktree : rig.transcripts.fixture.git.worktrees(rig.repository))
        if (worktree.path != rig.live)
            left.push_back(worktree.path);
    ASSERT_FALSE(left.empty()) << "no attempt got as far as making its worktree";
    // Fails if the live worktree was removed along the way. With it alone at the start, one
    // leftover gives 2 = 1 + 1 and two give 3 = 1 + 2.
    ASSERT_EQ(rig.transcripts.fixture.git.worktrees(rig.repository).size(), before + left.size());
    // One note per worktree left behind, naming its path, and the one failure entry.
    ASSERT_EQ(rig.errors.entries().size(), left.size() + 1);
    // The notes come before the failure entry and are expected in the order in which git lists the
    // worktrees.
    for (std::size_t index = 0; index < left.size(); ++index)
        EXPECT_EQ(rig.errors.entries()[index].message,
                  "Resuming Try the old idea: the failed attempt left the worktree " + left[index]);
    EXPECT_THAT(rig.errors.entries().back().message, ::testing::HasSubstr("; then again: "));
}

} // namespace
