// The autofix loop's reads against the gh stand-in, a real repository and a real state document.

#include "CorvantaData/Feedback/AutomationReads.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using namespace testing::conversationCalls;
using testing::StoreFixture;
using testing::Words;

std::string threadsAnswer(const std::string& nodes) {
    return R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"pageInfo":{"hasNextPage":false},"nodes":[)" +
           nodes + "]}}}}}]";
}
std::string threadNode(const std::string& id) {
    return R"({"id":")" + id +
           R"(","isResolved":false,"path":"a.cpp","line":3,"comments":{"nodes":[)"
           R"({"id":"c1","author":{"login":"ann","type":"User"},"body":"Why?"}]}})";
}
// The same kind of remark as the REST comments call delivers it. Its numeric id 11 becomes the
// thread id "rest-11" when a thread is rebuilt from it.
const std::string restAnswer =
    R"([{"id":11,"path":"a.cpp","line":3,"body":"Rename this","user":{"login":"bob","type":"User"}}])";

// Answers the two event reads. The reviews hold one entry by bob and the comments none, so
// together they yield exactly one event, the count the tests below expect.
void answerEvents(testing::GhStandIn& gh) {
    gh.answer(reviewsWords,
              R"([[{"id":1,"state":"APPROVED","user":{"login":"bob","type":"User"},"body":"ok"}]])");
    gh.answer(commentsWords, "[[]]");
}

// Keeps the order of the threads, so comparing the result checks the order as well as the ids.
std::vector<std::string> ids(const std::vector<ReviewThread>& threads) {
    std::vector<std::string> found;
    for (const auto& thread : threads)
        found.push_back(thread.id);
    return found;
}

struct ReadsRig : StoreFixture {
    PullRequestAutomation record{path(), 12, "https://github.com/acme/tool/pull/12"};

    // The battery and clock callbacks capture the rig, so a changed rig.clock or rig.onBattery
    // takes effect in the next read. A reader made here must not outlive its rig.
    AutomationReads reads() {
        return AutomationReads{GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }),
                               gh.client(online), metadata(), [this] { return onBattery; },
                               [this] { return clock; }};
    }
    std::string conversationKey() const { return PullRequestStore::conversationKey(path(), 12); }
};

// Switches the performance log on into a private folder while it lives.
struct LogCapture {
    // As a member, the folder is removed only after the destructor body has run, that is once the
    // log has been written out and switched off.
    testing::TemporaryDirectory folder;
    LogCapture() {
        // The folder is set before the log is switched on, so that no line goes to the usual
        // place.
        setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", folder.string().c_str(), 1);
        PerformanceLog::setEnabled(true);
    }
    ~LogCapture() {
        // Lines are written in the background. Waiting first lets the last ones reach the private
        // folder before logging stops and the variable is taken away.
        PerformanceLog::waitUntilWritten();
        PerformanceLog::setEnabled(false);
        unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    }
    // The kinds logged for `label`, in order.
    std::vector<std::string> kinds(const std::string& label) const {
        // Without this wait, lines logged just before could still be missing from the file.
        PerformanceLog::waitUntilWritten();
        std::vector<std::string> found;
        for (const auto& line : GitClient::lines(testing::readFile(PerformanceLog::file()))) {
            // The label is the last field of a line. Testing for the tab in front of it keeps a
            // longer label that merely ends in the same text from matching.
            if (!line.ends_with("\t" + label))
                continue;
            // Cuts off everything up to the first tab, then keeps the text up to the next one. A
            // line with the fields stamp, cache-hit and label thus gives "cache-hit".
            auto afterStamp = line.substr(line.find('\t') + 1);
            found.push_back(afterStamp.substr(0, afterStamp.find('\t')));
        }
        return found;
    }
};

TEST(AutomationReadsTests, ACachedReadWithinTheIntervalAsksNothingAndSharesThePanelsCopy) {
    ReadsRig rig;
    answerEvents(rig.gh);
    rig.gh.answer(threadsWords, threadsAnswer(threadNode("T1")));
    LogCapture log;

    EXPECT_EQ(ids(rig.reads().threads(rig.record, false)), std::vector<std::string>{"T1"});
    auto fetched = rig.gh.arguments();
    // One read of the threads fetches the whole conversation: reviews, comments and threads. That
    // is why the later read of the comments finds its data already stored.
    EXPECT_EQ(fetched.size(), 3u);

    // One second short of the minute, so the entry still counts as current.
    rig.advance(59);
    EXPECT_EQ(ids(rig.reads().threads(rig.record, false)), std::vector<std::string>{"T1"});
    auto comments = rig.reads().reviewComments(rig.record, false);
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].author, "bob");
    // The pull-request panel reads the same entries: nothing to fetch for it either.
    auto panel = rig.store().conversation(rig.path(), 12, "", 60);
    EXPECT_EQ(ids(panel.threads), std::vector<std::string>{"T1"});
    // The list of runs has not grown since the first read, so neither the two cached reads nor the
    // panel started gh.
    EXPECT_EQ(rig.gh.arguments(), fetched);
    EXPECT_EQ(log.kinds(rig.conversationKey()),
              (std::vector<std::string>{"cache-miss", "cache-hit", "cache-hit", "cache-hit"}));

    auto document = rig.document();
    // The stored time is still that of the first fetch, 59 seconds before the present clock. Cache
    // hits do not renew it, otherwise frequent reads would keep an old entry alive for good.
    EXPECT_EQ(document.fetchedAt.at(rig.conversationKey()), rig.clock.adding(-59));
    EXPECT_EQ(document.conversationCache.at(rig.conversationKey()).body, "");
}

TEST(AutomationReadsTests, TheIntervalIsAMinuteAndFiveOnBattery) {
    struct Case {
        double elapsed;
        bool onBattery;
        bool refetches;
    };
    // The limits belong to the refetching side: 59 seconds is a hit and 60 a miss, or 299 and 300
    // on battery. The row with 120 seconds would be a miss on mains power.
    const std::vector<Case> cases{
        {59, false, false}, {60, false, true}, {120, true, false}, {299, true, false}, {300, true, true},
    };
    for (const auto& [elapsed, onBattery, refetches] : cases) {
        ReadsRig rig;
        answerEvents(rig.gh);
        rig.gh.answer(threadsWords, threadsAnswer(threadNode("T1")));
        rig.reads().threads(rig.record, false);
        auto before = rig.gh.arguments().size();
        rig.advance(elapsed);
        // The power source changes after the fetch, so the interval is chosen when an entry is
        // read and not when it is stored.
        rig.onBattery = onBattery;
        // The second read asks for comments although the first asked for threads, since both
        // depend on the same fetch time.
        rig.reads().reviewComments(rig.record, false);
        EXPECT_EQ(rig.gh.arguments().size() > before, refetches) << elapsed << " " << onBattery;
    }
}

// Follows one failing refetch of the threads after a good one: the call itself reports that it is
// waiting, the parts that did arrive are stored, and the next read within the interval falls back
// on the last complete threads.
TEST(AutomationReadsTests, AFailedThreadQueryStoresTheRestAndWaitsWhileCachedReadsKeepTheLastThreads) {
    ReadsRig rig;
    answerEvents(rig.gh);
    // A full answer first, then the thread query fails on the next refetch.
    rig.gh.answer(threadsWords, threadsAnswer(threadNode("T1")));
    rig.reads().threads(rig.record, false);
    // The earlier answers are removed so that the thread query meets the failure scripted below
    // and not the good answer from before.
    rig.gh.clearAnswers();
    answerEvents(rig.gh);
    rig.gh.answer(threadsWords, "", 1, "GraphQL: boom\n");
    rig.gh.answer(restWords, restAnswer);
    // Exactly the interval, which makes the stored entry too old and forces the refetch.
    rig.advance(60);

    try {
        rig.reads().threads(rig.record, false);
        FAIL() << "no error";
    } catch (const SessionServiceError& error) {
        // The failure of gh is replaced by a text fit to be shown as a reason for waiting; the
        // GraphQL message does not appear in it.
        EXPECT_STREQ(error.what(), "Waiting for GitHub review threads");
    }
    // The REST read comes last: it is the fallback that is tried once the thread query has failed.
    EXPECT_EQ(rig.gh.arguments().back(), restWords);
    auto document = rig.document();
    // The fetch time moves on even though the call threw. Reads in the next minute are therefore
    // hits, and the failing query is not repeated on each of them.
    EXPECT_EQ(document.fetchedAt.at(rig.conversationKey()), rig.clock);
    EXPECT_EQ(document.conversationCache.at(rig.conversationKey()).events.size(), 1u);
    // Threads rebuilt from the REST comments lack their resolution state: the last full answer stays.
    EXPECT_EQ(ids(document.threadsCache.at(AppMetadata::threadsKey(rig.path(), 12)).threads),
              std::vector<std::string>{"T1"});

    // Within the interval the stored threads answer without an error or a run.
    auto runs = rig.gh.arguments().size();
    EXPECT_EQ(ids(rig.reads().threads(rig.record, false)), std::vector<std::string>{"T1"});
    EXPECT_EQ(rig.gh.arguments().size(), runs);
}

// The same failed query as in the test before, but reached through the comments. They arrived
// complete, so this read answers them and does not throw.
TEST(AutomationReadsTests, ACommentsRefetchAnswersItsCommentsWhenTheThreadQueryFails) {
    ReadsRig rig;
    answerEvents(rig.gh);
    rig.gh.answer(threadsWords, "", 1, "GraphQL: boom\n");
    rig.gh.answer(restWords, restAnswer);
    auto comments = rig.reads().reviewComments(rig.record, false);
    ASSERT_EQ(comments.size(), 1u);
    // No threads entry is written, because the REST fallback cannot tell which threads are
    // resolved.
    EXPECT_FALSE(rig.document().threadsCache.contains(AppMetadata::threadsKey(rig.path(), 12)));
    // A cache hit with no threads ever stored answers none, without failing.
    EXPECT_TRUE(rig.reads().threads(rig.record, false).empty());
}

// Here the thread query succeeds but holds no threads. Unlike after a failure, the threads rebuilt
// from REST are then both returned and stored.
TEST(AutomationReadsTests, AThreadQueryWithoutThreadsIsReplacedByTheRestThreadsWhichAreStored) {
    ReadsRig rig;
    answerEvents(rig.gh);
    rig.gh.answer(threadsWords, threadsAnswer(""));
    rig.gh.answer(restWords, restAnswer);
    EXPECT_EQ(ids(rig.reads().threads(rig.record, false)), std::vector<std::string>{"rest-11"});
    EXPECT_EQ(ids(rig.document().threadsCache.at(AppMetadata::threadsKey(rig.path(), 12)).threads),
              std::vector<std::string>{"rest-11"});
}

// Threads can be missing from a refetch, but the events cannot. When the reviews fail, the good
// thread answer is given up too and the error of gh reaches the caller.
TEST(AutomationReadsTests, AFailedCommentReadFailsTheRefetchAndStoresNothing) {
    ReadsRig rig;
    rig.gh.answer(reviewsWords, "", 1, "HTTP 502\n");
    rig.gh.answer(commentsWords, "[[]]");
    rig.gh.answer(threadsWords, threadsAnswer(threadNode("T1")));
    EXPECT_THROW(rig.reads().threads(rig.record, false), CommandError);
    // The second read fails as well, which shows that the first one left no fetch time behind that
    // would have made this a hit.
    EXPECT_THROW(rig.reads().reviewComments(rig.record, false), CommandError);
    auto document = rig.document();
    EXPECT_TRUE(document.conversationCache.empty());
    EXPECT_FALSE(document.fetchedAt.contains(rig.conversationKey()));
}

// Fresh reads bypass the stored entries in both directions. Each fetches just what it returns, one
// query for threads or two event reads for comments, and leaves the document as it was.
TEST(AutomationReadsTests, FreshReadsGoToGitHubEachTimeAndStoreNothing) {
    ReadsRig rig;
    answerEvents(rig.gh);
    rig.gh.answer(threadsWords, threadsAnswer(threadNode("T1") + "," + threadNode("T2")));
    EXPECT_EQ(ids(rig.reads().threads(rig.record, true)), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(ids(rig.reads().threads(rig.record, true)), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(rig.reads().reviewComments(rig.record, true).size(), 1u);
    auto runs = rig.gh.arguments();
    // Two thread reads with one run each, plus one comment read with two runs, make four.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0][1], "graphql");
    EXPECT_EQ(runs[1][1], "graphql");
    // The two event reads run side by side.
    EXPECT_EQ((std::set<Words>{runs[2], runs[3]}), (std::set<Words>{reviewsWords, commentsWords}));
    EXPECT_TRUE(rig.document().conversationCache.empty());
    EXPECT_FALSE(rig.document().fetchedAt.contains(rig.conversationKey()));

    // A fresh thread read passes GraphQL's failure on.
    rig.gh.clearAnswers();
    rig.gh.answer(threadsWords, "", 1, "GraphQL: boom\n");
    // The error arrives as gh's CommandError, whereas the cached path above turns the same failure
    // into its waiting text.
    EXPECT_THROW(rig.reads().threads(rig.record, true), CommandError);
}

TEST(AutomationReadsTests, AFreshSummaryIsOnePullRequestViewDecodedOrNone) {
    struct Case {
        std::string name;
        std::string answer;
        // Empty where the answer cannot be decoded. The read then returns no summary and does not
        // throw.
        std::optional<std::int64_t> number;
    };
    const std::vector<Case> cases{
        {"a full row", testing::viewJSON(12, "feature/x", "abc123"), 12},
        {"malformed JSON", R"({"number":12,"title":)", std::nullopt},
        {"a row missing its fields", R"({"number":12})", std::nullopt},
        {"not an object", "[]", std::nullopt},
        {"nothing at all", "", std::nullopt},
    };
    for (const auto& [name, answer, number] : cases) {
        ReadsRig rig;
        rig.gh.answer(testing::viewWords(12), answer);
        // Decoding can lead to further api calls. These two patterns answer calls of four words
        // and of two words with an empty object, so the rows depend only on the view's answer.
        rig.gh.answer({"api", "*", "*", "*"}, "{}");
        rig.gh.answer({"api", "*"}, "{}");
        auto summary = rig.reads().summary(rig.record, true);
        EXPECT_EQ(summary ? std::optional(summary->number) : std::nullopt, number) << name;
        // The first run has to be the view itself; what runs after it is left open here.
        EXPECT_EQ(rig.gh.arguments().front(), testing::viewWords(12)) << name;
        // Only the required checks the decoding asked for are kept; the summary is not.
        EXPECT_FALSE(rig.document().fetchedAt.contains(PullRequestStore::summaryKey(rig.path(), 12))) << name;
        EXPECT_TRUE(rig.document().enrichedSummaryCache.empty()) << name;
    }

    ReadsRig failing;
    // A failing command is different from an unreadable answer: it throws, where the malformed
    // rows above merely give none.
    failing.gh.answer(testing::viewWords(12), "", 1, "no pull requests found\n");
    EXPECT_THROW(failing.reads().summary(failing.record, true), CommandError);
    // Offline is also an error and not an empty result. Which type is thrown is left open.
    failing.online = false;
    EXPECT_ANY_THROW(failing.reads().summary(failing.record, true));
}

// The cached variant goes through the stored summary: one second before the minute is over it
// gives an equal summary without another run, and unlike the fresh read it records a fetch time.
TEST(AutomationReadsTests, ACachedSummaryIsTheStoresWithinAMinute) {
    ReadsRig rig;
    rig.gh.answer(testing::viewWords(12), testing::viewJSON(12, "feature/x", "abc123"));
    rig.gh.answer({"api", "*", "*", "*"}, "{}");
    rig.gh.answer({"api", "*"}, "{}");
    auto first = rig.reads().summary(rig.record, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->headCommit, "abc123");
    auto runs = rig.gh.arguments().size();
    rig.advance(59);
    EXPECT_EQ(rig.reads().summary(rig.record, false), first);
    EXPECT_EQ(rig.gh.arguments().size(), runs);
    EXPECT_TRUE(rig.document().fetchedAt.contains(PullRequestStore::summaryKey(rig.path(), 12)));
}

// A record for a local worktree has no pull request behind it. Its summary is put together from
// the worktree's branch and head commit, and the request for a fresh one changes nothing about
// that.
TEST(AutomationReadsTests, ALocalWorktreeHasASyntheticSummaryFromItsOwnGitAndNeverAsksGitHub) {
    ReadsRig rig;
    auto path = rig.path();
    auto head = rig.sandbox.head(path);
    // Number 0 and an address made of "local:" and the path take the place of a real pull request;
    // both reappear in the summary.
    PullRequestAutomation local(path, 0, "local:" + path);
    local.localWorktreePath = path;

    for (bool fresh : {false, true}) {
        auto summary = rig.reads().summary(local, fresh);
        ASSERT_TRUE(summary);
        // Whole summaries are compared, so the fields not set here must keep their default values
        // in the answer too.
        PullRequestSummary expected;
        expected.number = 0;
        expected.title = "Local review";
        expected.url = "local:" + path;
        expected.headBranch = "main";
        expected.state = "OPEN";
        expected.headCommit = head;
        EXPECT_EQ(*summary, expected);
    }

    // With a round out, the head is the one the round started from.
    auto later = rig.sandbox.commitFile(path, "b.txt", "b\n", "Second");
    local.attempt = AutofixAttempt{};
    local.attempt->head = head;
    EXPECT_EQ(rig.reads().summary(local, false)->headCommit, head);
    // Without an attempt the head is read from the worktree again, which now gives the second
    // commit.
    local.attempt.reset();
    EXPECT_EQ(rig.reads().summary(local, false)->headCommit, later);

    // A detached HEAD, or a folder git cannot read, has no summary.
    rig.sandbox.git(path, {"checkout", "-q", "--detach"});
    // Without a branch name there is nothing to put into headBranch, so the result is empty and
    // not an error.
    EXPECT_FALSE(rig.reads().summary(local, false));
    local.localWorktreePath = rig.sandbox / "missing";
    EXPECT_FALSE(rig.reads().summary(local, false));
    // Covers the whole test: not one of the reads above started gh.
    EXPECT_TRUE(rig.gh.arguments().empty());
}

// The words gh is expected to get for one person's permission. A cached read adds gh's own 60
// second cache, a fresh one leaves it out, so an answer scripted for one kind does not fit the
// other.
Words permission(const std::string& login, bool fresh) {
    Words words{"api", "repos/{owner}/{repo}/collaborators/" + login + "/permission"};
    if (!fresh)
        words.insert(words.end(), {"--cache", "60s"});
    return words;
}
// The same rule for the repository itself, whose answer tells whether it is private.
Words visibility(bool fresh) {
    Words words{"api", "repos/{owner}/{repo}"};
    if (!fresh)
        words.insert(words.end(), {"--cache", "60s"});
    return words;
}

TEST(AutomationReadsTests, WritersArePeopleWhoMayPushToAPrivateRepository) {
    auto comment = [](std::string author, std::optional<std::string> type) {
        return ReviewThreadComment::make(std::move(author), "text", std::nullopt, std::move(type));
    };
    // The authors are chosen for their kinds: ann appears in both threads, coderabbitai is a bot,
    // carol has no known type, and bob and dave are people with different permissions.
    const std::vector<ReviewThread> threads{
        ReviewThread::make("T1", "a.cpp", 1, false,
                           {comment("ann", "User"), comment("coderabbitai", "Bot"), comment("bob", "User")}),
        ReviewThread::make("T2", "b.cpp", 2, false,
                           {comment("ann", "User"), comment("carol", std::nullopt), comment("dave", "User")}),
    };
    struct Case {
        std::string name;
        std::string visibilityAnswer;
        int status;
        std::set<std::string> writers;
    };
    // A repository that is public, or whose visibility cannot be read, has no writers, and the
    // failed read raises no error. Only the private row goes on to ask about people.
    const std::vector<Case> cases{
        {"public", R"({"private":false})", 0, {}},
        {"visibility unknown", R"({"message":"Not Found"})", 1, {}},
        {"private", R"({"private":true})", 0, {"ann", "dave"}},
    };
    for (const auto& [name, visibilityAnswer, status, writers] : cases) {
        for (bool fresh : {false, true}) {
            ReadsRig rig;
            rig.gh.answer(visibility(fresh), visibilityAnswer, status);
            rig.gh.answer(permission("ann", fresh), R"({"permission":"write"})");
            // Read permission is not enough, so bob is asked about but left out. Write and admin
            // both count, which leaves ann and dave.
            rig.gh.answer(permission("bob", fresh), R"({"permission":"read"})");
            rig.gh.answer(permission("dave", fresh), R"({"permission":"admin"})");
            EXPECT_EQ(rig.reads().writers(rig.record, threads, fresh), writers) << name;
            std::vector<Words> expected{visibility(fresh)};
            // In the other two rows the visibility read has to be the only run, as the answer is
            // settled before any person is looked up.
            if (name == "private")
                // Each person once, in the order they first appear; bots and unknown kinds never.
                expected.insert(expected.end(), {permission("ann", fresh), permission("bob", fresh),
                                                 permission("dave", fresh)});
            EXPECT_EQ(rig.gh.arguments(), expected) << name;
        }
    }
}

// --- The target -----------------------------------------------------------------------------------

WorktreeItem item(const std::string& path, const std::string& branch, std::optional<AgentSession> session) {
    WorktreeItem item;
    item.worktree.path = path;
    item.worktree.branch = branch;
    item.session = std::move(session);
    return item;
}
// Has everything a target needs: a known agent, a pane id and a running status. The pane id is
// made from the name, so two sessions made here differ in both.
AgentSession live(const std::string& name) {
    AgentSession session;
    session.name = name;
    session.agent = AgentKind::claudeCode;
    session.status = SessionStatus::running;
    session.paneID = "%" + name;
    return session;
}

// Goes through the choice of a target row by row. The first worktree on the head branch decides
// alone: if its session cannot be used, there is no target, even when a later worktree on the same
// branch has a live agent.
TEST(AutomationReadsTests, TheTargetIsTheFirstWorktreeOnTheHeadBranchWithALiveAgent) {
    PullRequestSummary summary;
    summary.headBranch = "feature";
    // Wraps items into a group for the record's repository, /repo. The default branch is main
    // unless a row replaces it, because a missing one or one equal to the head rules out a target.
    auto group = [](std::vector<WorktreeItem> items, std::optional<std::string> defaultBranch = "main") {
        RepositoryGroup group;
        group.repository = Repository{"tool", "/repo", std::nullopt};
        group.items = std::move(items);
        group.defaultBranch = std::move(defaultBranch);
        return group;
    };
    // This session and the variants after it each lack exactly one thing a live one has, so a row
    // that finds no target points to that one requirement.
    auto finished = live("done");
    finished.status = SessionStatus::finished;
    auto paneless = live("paneless");
    paneless.paneID.reset();
    auto unknownAgent = live("unknown");
    unknownAgent.agent.reset();
    auto host = item("/host", "feature", live("host"));
    // A host directory is turned down although its branch matches and its agent is live.
    host.worktree.isHostDirectory = true;

    struct Case {
        std::string name;
        std::vector<RepositoryGroup> groups;
        // When set, this path picks the worktree in place of the search by branch order. With /b
        // the unusable /a before it no longer matters, and with /c, which is in no group, there is
        // no target at all.
        std::optional<std::string> localPath;
        std::optional<std::string> target; // the worktree path
    };
    const std::vector<Case> cases{
        {"the live worktree",
         {group({item("/a", "other", live("a")), item("/b", "feature", live("b"))})},
         {},
         "/b"},
        {"another repository only",
         {[&] {
             // The group is built in place so that only its repository path differs. Branch and
             // agent would fit, but the group belongs to another repository than the record.
             auto g = group({item("/b", "feature", live("b"))});
             g.repository.path = "/elsewhere";
             return g;
         }()},
         {},
         {}},
        {"no default branch known", {group({item("/b", "feature", live("b"))}, std::nullopt)}, {}, {}},
        {"the head is the default branch", {group({item("/b", "feature", live("b"))}, "feature")}, {}, {}},
        {"no worktree on the branch", {group({item("/a", "other", live("a"))})}, {}, {}},
        {"the first has no session",
         {group({item("/a", "feature", std::nullopt), item("/b", "feature", live("b"))})},
         {},
         {}},
        {"the first session finished",
         {group({item("/a", "feature", finished), item("/b", "feature", live("b"))})},
         {},
         {}},
        {"no pane id", {group({item("/a", "feature", paneless)})}, {}, {}},
        {"agent kind unknown", {group({item("/a", "feature", unknownAgent)})}, {}, {}},
        {"a host directory", {group({host})}, {}, {}},
        {"the record's local worktree",
         {group({item("/a", "feature", std::nullopt), item("/b", "feature", live("b"))})},
         "/b",
         "/b"},
        {"the local worktree elsewhere", {group({item("/b", "feature", live("b"))})}, "/c", {}},
    };
    for (const auto& [name, groups, localPath, target] : cases) {
        PullRequestAutomation record("/repo", 12, "https://github.com/acme/tool/pull/12");
        record.localWorktreePath = localPath;
        auto found = AutomationReads::target(record, summary, groups);
        // Only the path is compared, which is enough because the worktrees within a row have
        // different paths.
        EXPECT_EQ(found ? std::optional(found->worktree.path) : std::nullopt, target) << name;
    }
}

// The flag follows from the record alone: summary and groups stay the same, and setting an attempt
// turns it from true to false. During a round, uncommitted work may be the agent's unfinished fix,
// so it has to hold the loop back.
TEST(AutomationReadsTests, UncommittedWorkIsAllowedExactlyWhileNoRoundIsOut) {
    PullRequestSummary summary;
    summary.headBranch = "feature";
    RepositoryGroup group;
    group.repository = Repository{"tool", "/repo", std::nullopt};
    group.items = {item("/b", "feature", live("b"))};
    group.defaultBranch = "main";
    PullRequestAutomation record("/repo", 12, "https://github.com/acme/tool/pull/12");

    auto idle = AutomationReads::target(record, summary, {group});
    ASSERT_TRUE(idle);
    // The session is handed over whole, so the target carries the pane id and agent kind that
    // later steps need.
    EXPECT_EQ(idle->session, live("b"));
    EXPECT_TRUE(idle->allowsUncommitted);
    // An attempt with default values is enough; that one is present is what marks a round as being
    // out.
    record.attempt = AutofixAttempt{};
    EXPECT_FALSE(AutomationReads::target(record, summary, {group})->allowsUncommitted);
}

} // namespace
} // namespace corvanta
