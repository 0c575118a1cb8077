// The conversation view over a real pull-request store: a state document in a temporary folder and
// GitHub through the gh stand-in, which records every run and answers only what a test prepared.

#include "CorvantaDataTests/PullRequests/StoreFixture.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#include "PRFeature/Views/PullRequestConversationView.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace corvanta::testing {
namespace {

using namespace conversationCalls;
// The pattern for a mutation run: six words, where "*" takes whatever word stands in its place.
// The mutation text and the thread id differ between resolving and unresolving, so one prepared
// answer serves both.
const Words resolveWords{"api", "graphql", "-f", "*", "-f", "*"};

// The two facts a test varies per thread; threadsAnswer fills in the same path, line and single
// comment for each of them.
struct Thread {
    std::string id;
    bool resolved;
};

// Builds the answer to the threads query as a single page: hasNextPage is false, so there is no
// second page to ask for. A thread "T1" gets one comment with the id "c-T1", and an empty list
// gives "nodes":[]. Ids are pasted in without escaping, so they must hold no quote or backslash.
std::string threadsAnswer(const std::vector<Thread>& threads) {
    std::string nodes;
    for (const auto& thread : threads) {
        if (!nodes.empty())
            nodes += ",";
        nodes += R"({"id":")" + thread.id + R"(","isResolved":)" + (thread.resolved ? "true" : "false") +
                 R"(,"path":"src/a.cpp","line":3,"comments":{"nodes":[)"
                 R"({"id":"c-)" +
                 thread.id + R"(","author":{"login":"ann","type":"User"},"body":"Why?"}]}})";
    }
    return R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"pageInfo":{"hasNextPage":false},"nodes":[)" +
           nodes + "]}}}}}]";
}

// Prepares the three answers one whole conversation read takes: a single review by bob, which the
// view shows as one event, no plain comments ("[[]]" is a list with one empty page) and the given
// threads.
void answerConversation(GhStandIn& gh, const std::vector<Thread>& threads,
                        const std::string& review = "APPROVED") {
    gh.answer(reviewsWords, R"([[{"id":1,"state":")" + review +
                                R"(","user":{"login":"bob","type":"User"},"body":"Looks fine"}]])");
    gh.answer(commentsWords, "[[]]");
    gh.answer(threadsWords, threadsAnswer(threads));
}

// The view's surroundings: the store fixture, settings, logs and what the view told its owner.
struct ConversationRig {
    StoreFixture fixture;
    // Must stay above defaults, status and files: members are built in the order they are
    // declared, and the initialisers of those three already use this one.
    PullRequestViewsRig views;
    ObservableDefaults defaults{views.defaults};
    ServiceStatus status{views.log, ServiceStatus::systemClock()};
    FileOpener files{views.defaults, views.desktop()};
    // Every count passed to onThreadsChanged, in order of arrival, so tests can tell a repeated
    // report of the same number from no report at all.
    std::vector<int> unresolvedReports;
    int eventReports = 0;
    int resolvedChanges = 0;

    // Makes fresh inputs on each call, so a test can alter its copy before handing it over. The
    // callbacks capture this rig, which therefore has to outlive the view; tests declare the rig
    // first, so that the view is destroyed before it.
    PullRequestConversationView::Inputs inputs() {
        PullRequestConversationView::Inputs inputs{.github = fixture.gh.client(true),
                                                   .repositoryPath = fixture.path(),
                                                   .number = 12,
                                                   .seededBody = "The description",
                                                   .store = fixture.metadata()};
        inputs.onThreadsChanged = [this](int count) { unresolvedReports.push_back(count); };
        inputs.onReviewEventsChanged = [this] { ++eventReports; };
        inputs.onResolvedChanged = [this]() -> QCoro::Task<> {
            ++resolvedChanges;
            co_return;
        };
        inputs.onBattery = [] { return false; };
        return inputs;
    }
    // Hands out plain pointers to the rig's own members, which a view made from them does not own.
    PullRequestConversationView::Environment environment() {
        return {&defaults, &views.log, &status, &files, &views.links};
    }
    std::unique_ptr<PullRequestConversationView> view() {
        auto made = std::make_unique<PullRequestConversationView>(inputs(), environment());
        made->resize(420, 600);
        return made;
    }
    // A stored conversation, due again so that the next read goes to GitHub.
    void storeConversation(const std::vector<Thread>& threads) {
        answerConversation(fixture.gh, threads);
        // This read is what fills the store. The answers have to be prepared before it, and they
        // are cleared last so that a later read gets only what the test itself prepares.
        fixture.store().conversation(fixture.path(), 12, "The description", 60);
        fixture.store().invalidate(fixture.path(), 12);
        fixture.gh.clearAnswers();
    }
    // Runs the event loop while waiting, since the result of a read reaches the view through
    // posted events. Gives false when the view is still loading after 15 seconds.
    bool settled(const PullRequestConversationView& view) {
        return QTest::qWaitFor([&] { return !view.isLoading(); }, 15000);
    }
    // Counts the recorded runs that fit a pattern. A run fits when it has as many words as the
    // pattern and each word is equal or faces a "*"; the length is compared first, so both lists
    // can be indexed together. With resolveWords, a run ending in "id=T1" counts if it has six
    // words and begins "api graphql -f".
    std::size_t runsOf(const Words& words) const {
        std::size_t count = 0;
        for (const auto& run : fixture.gh.arguments()) {
            if (run.size() != words.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < run.size(); ++i)
                same = same && (words[i] == "*" || words[i] == run[i]);
            count += same;
        }
        return count;
    }
};

TEST(PullRequestConversationView, ShowsTheStoredCopyAtOnceThenTheFreshOne) {
    ConversationRig rig;
    rig.storeConversation({{"T1", false}});
    auto gate = rig.fixture.gh.scratch() / "answer-now";
    // The reviews answer is held back until the gate file exists. The read therefore cannot end
    // before the checks on the stored copy have run, however fast the machine is.
    rig.fixture.gh.answerAfter(gate, reviewsWords, "[[]]");
    rig.fixture.gh.answer(commentsWords, "[[]]");
    rig.fixture.gh.answer(threadsWords, threadsAnswer({{"T1", true}, {"T2", false}}));

    auto view = rig.view();
    // Before gh answers: the stored threads and the summary's body, still loading.
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(view->description(), "The description");
    ASSERT_EQ(view->threads().size(), 1u);
    // The one event is bob's approval from the stored conversation. The fresh answer has no
    // reviews, which is why the list is empty further down.
    EXPECT_EQ(view->events().size(), 1u);
    EXPECT_EQ(rig.unresolvedReports, std::vector<int>{1});

    // Creating the file is the signal; its content plays no part. The temporary stream is closed
    // at the end of this statement, so the file is there before the wait begins.
    std::ofstream(gate) << "";
    ASSERT_TRUE(rig.settled(*view));
    ASSERT_EQ(view->threads().size(), 2u);
    EXPECT_TRUE(view->events().empty());
    // Two reports with the same number: the stored copy has T1 open, the fresh one has T1 resolved
    // and T2 open. The threads changed although their count did not, and that alone must bring a
    // report.
    EXPECT_EQ(rig.unresolvedReports, (std::vector<int>{1, 1}));
    EXPECT_EQ(rig.eventReports, 2);
    EXPECT_FALSE(rig.status.isHolding(PullRequestConversationView::operationText(rig.fixture.path(), 12)));
}

TEST(PullRequestConversationView, AFailedReadKeepsTheSeedAndIsHeldInTheServiceStatus) {
    ConversationRig rig;
    rig.storeConversation({{"T1", false}});
    // Empty output, exit status 1 and an error text make the reviews run fail, and with it the
    // whole read.
    rig.fixture.gh.answer(reviewsWords, "", 1, "HTTP 403: Resource not accessible by integration\n");
    rig.fixture.gh.answer(commentsWords, "[[]]");

    auto view = rig.view();
    ASSERT_TRUE(rig.settled(*view));
    EXPECT_EQ(view->threads().size(), 1u);
    EXPECT_EQ(view->description(), "The description");
    // The text is more than a label: the service status finds the held failure by it, so the view
    // and the test have to build it from the same path and number.
    auto operation = PullRequestConversationView::operationText(rig.fixture.path(), 12);
    EXPECT_EQ(operation, "Conversation of #12 in tool");
    EXPECT_TRUE(rig.status.isHolding(operation));

    // The next good read of the same conversation releases it.
    rig.fixture.gh.clearAnswers();
    answerConversation(rig.fixture.gh, {{"T1", false}});
    // The refresh is a coroutine; waitFor keeps the event loop turning until it has ended, so the
    // check below sees its final state.
    QCoro::waitFor(view->refresh());
    EXPECT_FALSE(rig.status.isHolding(operation));
}

TEST(PullRequestConversationView, ResolvingRunsGhWithTheOppositeStateThenRereads) {
    struct Case {
        bool resolved;
        std::string mutation;
    };
    for (const auto& c : std::vector<Case>{{false, "resolveReviewThread"}, {true, "unresolveReviewThread"}}) {
        SCOPED_TRACE(c.mutation);
        ConversationRig rig;
        answerConversation(rig.fixture.gh, {{"T1", c.resolved}});
        auto view = rig.view();
        ASSERT_TRUE(rig.settled(*view));
        // The first read has to be over by now, or it would lose its answers. From here on the
        // threads query answers with the flipped state, so the view can only show that state by
        // reading again.
        rig.fixture.gh.clearAnswers();
        rig.fixture.gh.answer(resolveWords, "{}");
        answerConversation(rig.fixture.gh, {{"T1", !c.resolved}});
        auto readsBefore = rig.runsOf(threadsWords);

        QCoro::waitFor(view->toggleResolved(view->threads().at(0)));

        auto runs = rig.fixture.gh.arguments();
        // Finds the mutation among all recorded runs by its shape: six words, the last beginning
        // with "id=". The length is tested first, which keeps run[5] within bounds.
        auto mutation = std::find_if(runs.begin(), runs.end(), [](const auto& run) {
            return run.size() == 6 && run[5].starts_with("id=");
        });
        ASSERT_NE(mutation, runs.end());
        EXPECT_EQ((*mutation)[5], "id=T1");
        // The brace and space in front of the name matter: "unresolveReviewThread(" contains
        // "resolveReviewThread(", so a search for the bare name would also accept the wrong
        // mutation.
        EXPECT_NE((*mutation)[3].find("{ " + c.mutation + "("), std::string::npos) << (*mutation)[3];
        // The store forgot its fetch time, so the summary was read again at once.
        EXPECT_EQ(rig.runsOf(threadsWords), readsBefore + 1);
        EXPECT_EQ(view->threads().at(0).isResolved, !c.resolved);
        EXPECT_EQ(rig.resolvedChanges, 1);
        // The last report follows the new state: a thread that began resolved is open now and
        // counts 1, one that began open leaves 0.
        EXPECT_EQ(rig.unresolvedReports.back(), c.resolved ? 1 : 0);
    }
}

TEST(PullRequestConversationView, AFailedResolveIsLoggedOnceAndRereadsNothing) {
    ConversationRig rig;
    answerConversation(rig.fixture.gh, {{"T1", false}});
    auto view = rig.view();
    ASSERT_TRUE(rig.settled(*view));
    rig.fixture.gh.clearAnswers();
    rig.fixture.gh.answer(resolveWords, "", 1, "GraphQL: Resource not accessible\n");
    // Taken after the first read has settled, so the one extra run expected below is the failed
    // mutation itself and there is no room for a reread.
    auto runs = rig.fixture.gh.arguments().size();

    QCoro::waitFor(view->toggleResolved(view->threads().at(0)));

    EXPECT_EQ(rig.fixture.gh.arguments().size(), runs + 1);
    ASSERT_EQ(rig.views.log.entries().size(), 1u);
    EXPECT_TRUE(rig.views.log.entries()[0].isError);
    EXPECT_FALSE(view->threads().at(0).isResolved);
    // The owner is told of a resolved change only when the mutation succeeded.
    EXPECT_EQ(rig.resolvedChanges, 0);
}

TEST(PullRequestConversationView, MarkingForResolutionOnPushRaisesTheCounterAndTheRowReadsPending) {
    ConversationRig rig;
    answerConversation(rig.fixture.gh, {{"T1", false}});
    rig.fixture.gh.answer(viewWords(12), viewJSON(12, "feature/x", "abc123"));
    auto view = rig.view();
    ASSERT_TRUE(rig.settled(*view));
    // A copy, not a reference into the view's list, so both presses below can use it even if the
    // view replaces its threads in between.
    auto thread = view->threads().at(0);

    QCoro::waitFor(view->toggleResolveOnPush(thread));

    // The key holds a counter of changes, not of marks: it reads 1 after the mark is set and 2
    // after it is taken away. Anyone watching the key is thus told of both.
    EXPECT_EQ(rig.views.defaults.integer(UtilityTabTarget::pullRequestCacheKey), 1);
    EXPECT_TRUE(rig.views.log.entries().empty());
    EXPECT_TRUE(rig.fixture.store().pendingResolution(rig.fixture.path(), "T1", 12));
    // The row may be redrawn only after the event loop has run, hence the wait. The size is tested
    // before rows[0] is touched, as the list can be empty for a moment while rows are replaced.
    auto pending = [&] {
        auto rows = view->findChildren<ReviewThreadRow*>();
        return rows.size() == 1 && rows[0]->inputs().isPendingResolution;
    };
    EXPECT_TRUE(QTest::qWaitFor(pending, 15000));

    // The second press takes the mark away again.
    QCoro::waitFor(view->toggleResolveOnPush(thread));
    EXPECT_FALSE(rig.fixture.store().pendingResolution(rig.fixture.path(), "T1", 12));
    EXPECT_EQ(rig.views.defaults.integer(UtilityTabTarget::pullRequestCacheKey), 2);
}

TEST(PullRequestConversationView, AReadEndingAfterTheViewWentWritesNothing) {
    ConversationRig rig;
    rig.storeConversation({{"T1", false}});
    auto gate = rig.fixture.gh.scratch() / "answer-now";
    rig.fixture.gh.answerAfter(gate, reviewsWords, "[[]]");
    rig.fixture.gh.answer(commentsWords, "[[]]");
    rig.fixture.gh.answer(threadsWords, threadsAnswer({{"T2", false}, {"T3", false}}));
    auto view = rig.view();
    // Kept from before the view goes; it holds the report for the stored copy. The fresh answer
    // has two open threads, so a late report would add an entry and show up as a difference.
    auto reports = rig.unresolvedReports;
    view.reset();

    std::ofstream(gate) << "";
    // The order is what makes the test mean something. First the worker ends its read, then the
    // posted events are delivered; checking before both would pass without the late answer ever
    // having had its chance.
    serviceThreadPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.unresolvedReports, reports);
    EXPECT_FALSE(rig.status.isHolding(PullRequestConversationView::operationText(rig.fixture.path(), 12)));
}

TEST(PullRequestConversationView, AReadForTheFormerPullRequestIsDroppedAfterTheViewMoved) {
    ConversationRig rig;
    auto gate = rig.fixture.gh.scratch() / "answer-now";
    rig.fixture.gh.answerAfter(gate, reviewsWords, "[[]]");
    rig.fixture.gh.answer(commentsWords, "[[]]");
    rig.fixture.gh.answer(threadsWords, threadsAnswer({{"OLD", false}}));
    auto view = rig.view();

    // Another pull request in the same place: its conversation is read at once.
    auto inputs = rig.inputs();
    inputs.number = 13;
    // Answers are found by the words of a run, so the second pull request needs its own copies of
    // the three patterns with 13 in place of the first number. The former read stays behind its
    // gate meanwhile.
    Words reviews13 = reviewsWords, comments13 = commentsWords, threads13 = threadsWords;
    reviews13[1] = "repos/{owner}/{repo}/pulls/13/reviews?per_page=100";
    comments13[1] = "repos/{owner}/{repo}/issues/13/comments?per_page=100";
    threads13.back() = "number=13";
    rig.fixture.gh.answer(reviews13, "[[]]");
    rig.fixture.gh.answer(comments13, "[[]]");
    rig.fixture.gh.answer(threads13, threadsAnswer({{"NEW", false}}));
    // Starts the second load while the first is still held, so settling here can only come from
    // the answers for 13.
    view->setInputs(inputs);
    ASSERT_TRUE(rig.settled(*view));
    ASSERT_EQ(view->threads().size(), 1u);
    EXPECT_EQ(view->threads()[0].id, "NEW");

    // The former read ends on a worker; its answer reaches the view with the posted events. Only the
    // load's generation tells it apart from the current one.
    std::ofstream(gate) << "";
    serviceThreadPool().waitForDone();
    // Guards against an empty success: had the former read stopped before its threads query, "NEW"
    // would still be shown and the checks below would prove nothing. The pattern does not fit the
    // runs for 13, as their last word differs.
    ASSERT_EQ(rig.runsOf(threadsWords), 1u) << "the former read did not run to its end";
    QCoreApplication::processEvents();
    ASSERT_EQ(view->threads().size(), 1u);
    EXPECT_EQ(view->threads()[0].id, "NEW");
    EXPECT_FALSE(view->isLoading());
}

TEST(PullRequestConversationView, WhileNothingIsKnownTheSharedWaitingViewSaysWhatItWaitsOn) {
    ConversationRig rig;
    auto gate = rig.fixture.gh.scratch() / "answer-now";
    rig.fixture.gh.answerAfter(
        gate, reviewsWords,
        R"([[{"id":1,"state":"APPROVED","user":{"login":"bob","type":"User"},"body":"Looks fine"}]])");
    rig.fixture.gh.answer(commentsWords, "[[]]");
    rig.fixture.gh.answer(threadsWords, threadsAnswer({}));
    auto inputs = rig.inputs();
    // With no seeded body and nothing stored beforehand the view has nothing to show, which is the
    // condition for the waiting view.
    inputs.seededBody = ""; // a pull request without a description
    PullRequestConversationView view(inputs, rig.environment());
    view.resize(420, 300);
    view.show();

    auto* waiting = view.findChild<LaunchProgressView*>(QStringLiteral("loadingPlaceholder"));
    ASSERT_NE(waiting, nullptr);
    ASSERT_FALSE(waiting->stepTexts().isEmpty());
    EXPECT_TRUE(waiting->stepTexts().front().startsWith(
        QStringLiteral("Waiting on GitHub for the description, reviews and comments of #12")))
        << waiting->stepTexts().front().toStdString();
    EXPECT_TRUE(waiting->elapsedText().endsWith(QLatin1Char('s'))) << waiting->elapsedText().toStdString();
    auto picture = snapshot(view, QStringLiteral("pr-conversation-waiting"));
    // Takes the commonest colour in the waiting view's area as its background and asks for more
    // than 40 pixels that differ from it, so a view that exists but paints nothing fails.
    EXPECT_GT(pixelsUnlike(picture, areaIn(*waiting, view), commonColour(picture, areaIn(*waiting, view))),
              40);

    std::ofstream(gate) << "";
    ASSERT_TRUE(rig.settled(view));
    // The waiting view must be gone from the widget tree, not merely hidden, as findChild would
    // still find a hidden one.
    EXPECT_EQ(view.findChild<LaunchProgressView*>(), nullptr);
    EXPECT_EQ(view.events().size(), 1u);
}

TEST(PullRequestConversationView, LocalFindingsOpenInTheReviewedWorktreeOrAreRefusedWithANote) {
    QTemporaryDir folder;
    const std::string reviewed = folder.path().toStdString() + "/reviewed";
    const std::string secret = folder.path().toStdString() + "/secret.txt";
    std::filesystem::create_directories(reviewed + "/src");
    std::ofstream(reviewed + "/src/parser.cpp") << "parser\n";
    std::ofstream(secret) << "secret\n";
    // The link's own path lies inside the worktree and only its target lies outside, so a check of
    // the path's text alone would let it through.
    std::filesystem::create_symlink(secret, reviewed + "/src/escape.cpp");
    struct Case {
        std::string path;
        bool opens;
    };
    // The refused paths all lead to a file that exists: "src/../../secret.txt" goes into src, back
    // to the worktree and up to the folder holding secret.txt. A refusal therefore cannot be put
    // down to a missing file.
    const std::vector<Case> cases{
        {"src/parser.cpp", true},        {"../secret.txt", false},
        {"src/../../secret.txt", false}, {secret, false}, // absolute
        {"src/escape.cpp", false},                        // a link in the worktree leading out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ConversationRig rig;
        answerConversation(rig.fixture.gh, {});
        auto inputs = rig.inputs();
        LocalReview review;
        review.threads = {ReviewThread::make("L1", c.path, 4, false, {})};
        inputs.localReview = review;
        inputs.localWorktreePath = reviewed;
        PullRequestConversationView view(inputs, rig.environment());
        ASSERT_TRUE(rig.settled(view));
        // Picks the row by the finding's id. GitHub answers with no threads in this test, so "L1"
        // can only come from the local review.
        ReviewThreadRow* finding = nullptr;
        for (auto* row : view.findChildren<ReviewThreadRow*>())
            if (row->inputs().thread.id == "L1")
                finding = row;
        ASSERT_NE(finding, nullptr);
        ASSERT_TRUE(finding->inputs().onEdit);

        finding->inputs().onEdit();

        // Opening a file is a request left in the defaults, counted by this key; a refusal must
        // leave the count at 0 and write one plain note naming the path instead.
        EXPECT_EQ(rig.views.defaults.integer("editorFileRequest"), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_TRUE(rig.views.log.entries().empty());
            EXPECT_EQ(rig.views.defaults.string("editorFileWorktree"), reviewed);
            EXPECT_EQ(rig.views.defaults.integer("editorFileLine"), 4);
            continue;
        }
        ASSERT_EQ(rig.views.log.entries().size(), 1u);
        EXPECT_FALSE(rig.views.log.entries()[0].isError);
        EXPECT_NE(rig.views.log.entries()[0].message.find("\"" + c.path + "\""), std::string::npos)
            << rig.views.log.entries()[0].message;
    }
}

// Checks the comparison of an old and a new conversation on its own, without a view. The expected
// pair is the open thread count, absent when the threads are unchanged, and a flag that is set
// when either events or threads differ. Going from A to A and B gives 2 and true; swapping A for B
// gives 1 and true although the count stayed the same.
TEST(PullRequestConversationView, ChangeReports) {
    auto thread = [](std::string id, bool resolved) {
        return ReviewThread::make(id, "a.cpp", 1, resolved, {}, id);
    };
    ReviewComment approval;
    approval.id = 1;
    approval.kind = "APPROVED";
    using Report = PullRequestConversationView::ChangeReport;
    struct Case {
        std::string name;
        std::vector<ReviewComment> oldEvents, newEvents;
        std::vector<ReviewThread> oldThreads, newThreads;
        Report expected;
    };
    const std::vector<Case> cases{
        {"nothing changed", {approval}, {approval}, {thread("A", false)}, {thread("A", false)}, {}},
        {"only events changed",
         {},
         {approval},
         {thread("A", false)},
         {thread("A", false)},
         {std::nullopt, true}},
        {"a thread was added",
         {},
         {},
         {thread("A", false)},
         {thread("A", false), thread("B", false)},
         {2, true}},
        {"every thread resolved", {}, {}, {thread("A", false)}, {thread("A", true)}, {0, true}},
        {"same count, other threads", {}, {}, {thread("A", false)}, {thread("B", false)}, {1, true}},
        {"threads went away", {}, {}, {thread("A", false)}, {}, {0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            PullRequestConversationView::changeReport(c.oldEvents, c.oldThreads, c.newEvents, c.newThreads),
            c.expected);
    }
}

} // namespace
} // namespace corvanta::testing
