/*
 * Checks how failed CI jobs, local reviews, bot review summaries and review threads each become an
 * optional fix request, and how several requests merge into one. Builders create the pull request
 * record and its input; the switches in the record decide which sources may contribute, and its
 * handled events keep finished work from being requested again. A source with nothing left gives
 * nullopt rather than an empty candidate. Candidates carry counts, event identities, prompt text
 * and the threads to be resolved later, and the tests compare these exactly.
 */
#include "CorvantaData/Automation/AutofixCandidate.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Kind = AutofixAttempt::Kind;
using Counts = std::map<Kind, std::int64_t>;
using Events = std::set<std::string>;

namespace {

// Stands for the pull request's current head commit: review summaries for another commit are left
// out, and pending thread resolutions record it.
const std::string head = "h0";

// Everything is off by default, so a test names only the switches it turns on and the other
// sources must stay silent.
struct Switches {
    bool ci = false, local = false, reviews = false, bots = false;
};

// Without a second argument nothing counts as handled, so each eligible event is new.
PullRequestAutomation state(Switches on, Events handled = {}) {
    PullRequestAutomation record;
    record.url = "https://github.com/acme/app/pull/7";
    record.autofixCI = on.ci;
    record.autofixLocalReviews = on.local;
    record.autofixReviews = on.reviews;
    // This one switch covers more than its name says: the tests expect it to admit CodeRabbit and
    // GitHub's own review bots as well.
    record.autofixCopilot = on.bots;
    record.handledEvents = std::move(handled);
    return record;
}

// The status is fixed to completed, so the outcome of a case depends on the conclusion and the run
// id alone.
AutofixCheck check(std::string name, std::string conclusion, std::string runID) {
    return {.name = std::move(name),
            .status = "COMPLETED",
            .conclusion = std::move(conclusion),
            .runID = std::move(runID),
            .link = ""};
}

// Marks each given job as required. A summary built without this helper has no check data at all,
// which is the "no check picture" case.
PullRequestSummary summaryWithChecks(std::vector<AutofixCheck> results) {
    PullRequestSummary summary;
    std::set<std::string> required;
    for (const auto& result : results)
        required.insert(result.name);
    summary.autofixChecks = AutofixChecks::make(required, results);
    return summary;
}

// The author type matters as much as the login: a writer's comment counts only when it is typed
// "User".
ReviewThreadComment user(std::string author, std::string body, std::string id) {
    return ReviewThreadComment::make(std::move(author), std::move(body), std::move(id), "User");
}
// The same login through this builder is a different author to the code under test, which the
// mixed-up login cases below rely on.
ReviewThreadComment bot(std::string author, std::string body, std::string id) {
    return ReviewThreadComment::make(std::move(author), std::move(body), std::move(id), "Bot");
}

// The thread id gets a "T-" prefix and the resolve id does not, so expected text and map keys
// reveal which of the two was used.
ReviewThread thread(std::string resolveID, std::vector<ReviewThreadComment> comments,
                    std::optional<std::int64_t> line = 12, bool resolved = false) {
    return ReviewThread::make("T-" + resolveID, "src/a.cpp", line, resolved, std::move(comments), resolveID);
}

} // namespace

TEST(AutofixCandidateChecks, FailedRequiredJobs) {
    // Failure, timeout and error all count as failed. The docs job failed too, but without a run
    // id there is no event to remember it by, so it is left out.
    auto summary = summaryWithChecks({check("build", "FAILURE", "run:1"), check("lint", "SUCCESS", "run:2"),
                                      check("test", "TIMED_OUT", "run:3"), check("docs", "FAILURE", ""),
                                      check("e2e", "ERROR", "run:5")});
    struct Case {
        const char* name;
        PullRequestAutomation record;
        PullRequestSummary summary;
        std::optional<AutofixCandidate> expected;
    };
    // Handled events are taken out job by job: with run:1 and run:5 handled, only run:3 remains,
    // and count and text shrink with it. The text keeps the order of the checks and parts the jobs
    // with a blank line.
    const std::vector<Case> cases = {
        {"CI off", state({}), summary, std::nullopt},
        {"no check picture", state({.ci = true}), PullRequestSummary{}, std::nullopt},
        {"failures without empty run id", state({.ci = true}), summary,
         AutofixCandidate{
             .counts = {{Kind::checks, 3}},
             .sources = {Kind::checks},
             .events = {"run:1", "run:3", "run:5"},
             .text = "Fix these failed required CI jobs on this head:\nbuild: FAILURE\n\ntest: "
                     "TIMED_OUT\n\ne2e: ERROR",
         }},
        {"handled failure skipped though still failing", state({.ci = true}, {"run:1", "run:5"}), summary,
         AutofixCandidate{
             .counts = {{Kind::checks, 1}},
             .sources = {Kind::checks},
             .events = {"run:3"},
             .text = "Fix these failed required CI jobs on this head:\ntest: TIMED_OUT",
         }},
        {"all handled", state({.ci = true}, {"run:1", "run:3", "run:5"}), summary, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AutofixCandidate::checks(c.summary, c.record), c.expected);
    }
}

TEST(AutofixCandidateLocalReview, EventsTextAndThreads) {
    // F2 is already resolved, so only F1 and F3 may appear in the results. F3 has no line number,
    // which tests the shorter location format.
    LocalReview review(
        AgentKind::claudeCode, "snap", "rev",
        {ReviewThread::make("F1", "a.cpp", 3, false, {ReviewThreadComment::make("Claude", "Null deref")}),
         ReviewThread::make("F2", "b.cpp", std::nullopt, true, {ReviewThreadComment::make("Claude", "Old")}),
         ReviewThread::make("F3", "c.cpp", std::nullopt, false,
                            {ReviewThreadComment::make("Claude", "Leak")})});
    review.runID = "run-9";

    auto candidate = AutofixCandidate::localReview(review, head, state({.local = true}));
    ASSERT_TRUE(candidate);
    // Counts measure open findings, here two, while the review as a whole has a single event;
    // handling it once covers both findings.
    EXPECT_EQ(candidate->counts, (Counts{{Kind::localReview, 2}}));
    EXPECT_EQ(candidate->sources, std::set<Kind>{Kind::localReview});
    EXPECT_EQ(candidate->events, Events{"local:run-9"});
    // The review's own prompt comes first, followed by the open findings under their ids, so that
    // an answer can refer to them. The location ends in a line number only where there is one.
    EXPECT_EQ(candidate->text, *review.prompt() +
                                   "\n\nFinding identifiers:\nF1: a.cpp:3\nClaude: Null deref\n\n"
                                   "F3: c.cpp\nClaude: Leak");
    EXPECT_EQ(candidate->localThreadIDs, (Events{"F1", "F3"}));
    // Local findings have no GitHub comment id, so the run id takes its place in the pending
    // resolution.
    EXPECT_EQ(candidate->threads,
              (PendingThreadResolutions{{"F1", {head, "run-9", false}}, {"F3", {head, "run-9", false}}}));

    // Without a run id the identity is revision:snapshot and the comment id is the revision.
    auto unnamed = review;
    // Only the copy loses its run id; the original review is needed again for the cases below.
    unnamed.runID.reset();
    auto fallback = AutofixCandidate::localReview(unnamed, head, state({.local = true}));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->events, Events{"local:rev:snap"});
    EXPECT_EQ(fallback->threads.at("F1").commentID, "rev");

    struct Case {
        const char* name;
        LocalReview review;
        PullRequestAutomation record;
    };
    // Works on a copy, so the open findings of the original still serve the other cases.
    auto allResolved = review;
    for (auto& t : allResolved.threads)
        t.isResolved = true;
    // Keeps its two open findings, so only the failure text can be what holds the candidate back.
    auto failed = review;
    failed.failure = "reviewer exited with 1";
    // Each case breaks one condition. The first turns on every switch but the local one. The third
    // shows that the fallback identity is matched against handled events just as a run id is.
    const std::vector<Case> nothing = {
        {"local reviews off", review, state({.ci = true, .reviews = true, .bots = true})},
        {"already handled", review, state({.local = true}, {"local:run-9"})},
        {"handled under the fallback identity", unnamed, state({.local = true}, {"local:rev:snap"})},
        {"every finding resolved, never handled", allResolved, state({.local = true})},
        {"failed review", failed, state({.local = true})},
    };
    for (const auto& c : nothing) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AutofixCandidate::localReview(c.review, head, c.record), std::nullopt);
    }
}

TEST(AutofixCandidateReviewSummaries, CodeRabbitReviewsOfTheHead) {
    // The body adds an intro before this section; the expected text starts at the summary tag, so
    // the intro must be cut away.
    const std::string section = "<summary>Nitpick comments (1)</summary>\nrename x";
    // Varies only what decides eligibility, the node id and the commit; author and body are the
    // same for each review.
    auto comment = [&](std::optional<std::string> nodeID, std::string commit) {
        ReviewComment c;
        c.author = "coderabbitai[bot]";
        c.authorType = "Bot";
        c.kind = "COMMENTED";
        c.body = "intro\n" + section;
        c.nodeID = std::move(nodeID);
        c.commit = std::move(commit);
        return c;
    };
    // Only R1 survives: the second review has no node id to form an event from, R2 belongs to
    // another commit, and R3 is passed in as handled.
    std::vector<ReviewComment> comments = {comment("R1", head), comment(std::nullopt, head),
                                           comment("R2", "old"), comment("R3", head)};
    auto candidate = AutofixCandidate::reviewSummaries(comments, head, state({.bots = true}, {"review:R3"}));
    EXPECT_EQ(candidate, (AutofixCandidate{.counts = {{Kind::codeRabbit, 1}},
                                           .sources = {Kind::codeRabbit},
                                           .events = {"review:R1"},
                                           .text = "CodeRabbit review summary:\n" + section}));
    // With nothing handled R3 joins R1, while the other two stay out. Equal sections are not
    // merged, so the text holds the section twice.
    auto both = AutofixCandidate::reviewSummaries(comments, head, state({.bots = true}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->counts, (Counts{{Kind::codeRabbit, 2}}));
    EXPECT_EQ(both->text,
              "CodeRabbit review summary:\n" + section + "\n\nCodeRabbit review summary:\n" + section);
    // The switch for people's reviews does not let a bot's summary in.
    EXPECT_EQ(AutofixCandidate::reviewSummaries(comments, head, state({.reviews = true})), std::nullopt);
    EXPECT_EQ(
        AutofixCandidate::reviewSummaries(comments, head, state({.bots = true}, {"review:R1", "review:R3"})),
        std::nullopt);
}

TEST(AutofixCandidateReviews, TrustCountsAndHandledComments) {
    const std::set<std::string> writers = {"alice"};
    // One thread with two sources: the bot's comment falls under the bots switch and the writer's
    // reply under the reviews switch.
    auto copilotThenWriter = thread("RT1", {bot("copilot-pull-request-reviewer[bot]", "Off by one", "c1"),
                                            user("alice", "Agreed", "c2")});
    // Empty counts mean that no candidate at all is expected; the events are then not looked at.
    struct Case {
        const char* name;
        std::vector<ReviewThread> threads;
        PullRequestAutomation record;
        Counts counts; // empty: no candidate
        Events events;
    };
    // A thread counts only if each of its comments comes from an enabled source, so one outsider,
    // or a writer's reply with only bots on, excludes it whole. It must also be unresolved, have a
    // resolve id and end in a comment with an id. Within an accepted thread only unhandled
    // comments are counted: with c1 handled, the Copilot count disappears and c2 alone remains.
    const std::vector<Case> cases = {
        {"writer's thread",
         {thread("RT1", {user("alice", "Fix", "c1")})},
         state({.reviews = true}),
         {{Kind::reviews, 1}},
         {"comment:c1"}},
        {"one comment by a non-writer keeps the thread out",
         {thread("RT1", {user("alice", "a", "c1"), user("alice", "b", "c2"), user("mallory", "c", "c3")})},
         state({.reviews = true}),
         {},
         {}},
        {"writer replied to Copilot, both sources on",
         {copilotThenWriter},
         state({.reviews = true, .bots = true}),
         {{Kind::copilot, 1}, {Kind::reviews, 1}},
         {"comment:c1", "comment:c2"}},
        {"writer replied to Copilot, only bots on", {copilotThenWriter}, state({.bots = true}), {}, {}},
        {"both switches off", {copilotThenWriter}, state({.ci = true, .local = true}), {}, {}},
        {"bot kinds",
         {thread("RT1", {bot("coderabbitai[bot]", "n", "c1")}),
          thread("RT2", {bot("github-advanced-security[bot]", "s", "c2")}),
          thread("RT3", {bot("github-code-quality", "q", "c3")})},
         state({.bots = true}),
         {{Kind::codeRabbit, 1}, {Kind::githubReview, 2}},
         {"comment:c1", "comment:c2", "comment:c3"}},
        {"User typed as a bot login is not a bot",
         {thread("RT1", {user("copilot-pull-request-reviewer", "x", "c1")})},
         state({.bots = true}),
         {},
         {}},
        {"writer login typed as Bot is not a writer",
         {thread("RT1", {bot("alice", "x", "c1")})},
         state({.reviews = true}),
         {},
         {}},
        {"login case matters", {thread("RT1", {user("Alice", "x", "c1")})}, state({.reviews = true}), {}, {}},
        {"comment without author type",
         {thread("RT1", {ReviewThreadComment::make("alice", "x", std::string("c1"))})},
         state({.reviews = true}),
         {},
         {}},
        {"resolved thread",
         {thread("RT1", {user("alice", "x", "c1")}, 12, true)},
         state({.reviews = true}),
         {},
         {}},
        {"empty resolve id",
         {ReviewThread{.id = "T", .resolveID = "", .path = "a", .comments = {user("alice", "x", "c1")}}},
         state({.reviews = true}),
         {},
         {}},
        {"last comment without id",
         {thread("RT1",
                 {user("alice", "x", "c1"), ReviewThreadComment::make("alice", "y", std::nullopt, "User")})},
         state({.reviews = true}),
         {},
         {}},
        {"all handled before",
         {copilotThenWriter},
         state({.reviews = true, .bots = true}, {"comment:c1", "comment:c2"}),
         {},
         {}},
        {"one new comment after a handled round",
         {copilotThenWriter},
         state({.reviews = true, .bots = true}, {"comment:c1"}),
         {{Kind::reviews, 1}},
         {"comment:c2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto candidate = AutofixCandidate::reviews(c.threads, head, writers, c.record);
        // Stops here for cases without a candidate, since the checks below dereference it.
        if (c.counts.empty()) {
            EXPECT_EQ(candidate, std::nullopt);
            continue;
        }
        ASSERT_TRUE(candidate);
        EXPECT_EQ(candidate->counts, c.counts);
        // Rebuilds the sources from the expected counts, so a kind listed without a count, or
        // counted without being listed, fails.
        std::set<Kind> kinds;
        for (const auto& [kind, count] : c.counts)
            kinds.insert(kind);
        EXPECT_EQ(candidate->sources, kinds);
        EXPECT_EQ(candidate->events, c.events);
        // These ids belong to local reviews; threads from GitHub must not add any.
        EXPECT_TRUE(candidate->localThreadIDs.empty());
    }
}

TEST(AutofixCandidateReviews, RendersWholeConversationsAndMarksLastComments) {
    // c1 is handled in advance, so the first thread is taken up only because of the reply c2.
    auto record = state({.reviews = true, .bots = true}, {"comment:c1"});
    std::vector<ReviewThread> threads = {
        thread("RT1", {bot("copilot-pull-request-reviewer[bot]", "Off by one", "c1"),
                       user("alice", "Agreed", "c2")}),
        thread("RT2", {user("alice", "Rename", "c3")}, std::nullopt),
    };
    auto candidate = AutofixCandidate::reviews(threads, head, {"alice"}, record);
    ASSERT_TRUE(candidate);
    // The handled Copilot comment is still printed, since the reply "Agreed" means little without
    // it. The second thread has no line, so its heading ends at the path.
    EXPECT_EQ(candidate->text,
              "Thread RT1 in src/a.cpp:12\ncopilot-pull-request-reviewer[bot]: Off by one\nalice: Agreed\n\n"
              "Thread RT2 in src/a.cpp\nalice: Rename");
    // Keys are resolve ids, and each entry names the thread's last comment: c2 for RT1, not the
    // earlier c1.
    EXPECT_EQ(candidate->threads,
              (PendingThreadResolutions{{"RT1", {head, "c2", false}}, {"RT2", {head, "c3", false}}}));
    // Two new comments by a writer, c2 and c3; the handled c1 is shown in the text but adds no
    // Copilot count.
    EXPECT_EQ(candidate->counts, (Counts{{Kind::reviews, 2}}));
}

TEST(AutofixCandidateCombine, SumsUnitesAndKeepsFirstThreadEntry) {
    // Shares the reviews kind and thread RT1 with the second candidate, so both adding and key
    // conflicts are exercised.
    AutofixCandidate first{.counts = {{Kind::reviews, 1}, {Kind::checks, 2}},
                           .sources = {Kind::reviews, Kind::checks},
                           .events = {"comment:c1", "run:1"},
                           .text = "first",
                           .localThreadIDs = {},
                           .threads = {{"RT1", {"h0", "c1", false}}}};
    // Its RT1 entry differs in all three fields, so the result shows which candidate's entry was
    // kept. The text ends in a line feed to reveal any trimming.
    AutofixCandidate second{.counts = {{Kind::reviews, 3}, {Kind::localReview, 1}},
                            .sources = {Kind::reviews, Kind::localReview},
                            .events = {"comment:c2", "local:r"},
                            .text = "second\n",
                            .localThreadIDs = {"F1"},
                            .threads = {{"RT1", {"h1", "c9", true}}, {"F1", {"h0", "r", false}}}};

    // No input means no candidate, the same answer the sources give when they have nothing to
    // request.
    EXPECT_EQ(AutofixCandidate::combine({}), std::nullopt);
    // A single candidate passes through unchanged, its trailing line feed included.
    EXPECT_EQ(AutofixCandidate::combine({second}), second);
    auto combined = AutofixCandidate::combine({first, second});
    // Reviews add up to 1 + 3 = 4, while kinds found in one input keep their count. Texts are
    // joined by a blank line in argument order. For RT1 the first candidate's entry stays, so the
    // order of the arguments matters.
    EXPECT_EQ(combined,
              (AutofixCandidate{.counts = {{Kind::reviews, 4}, {Kind::checks, 2}, {Kind::localReview, 1}},
                                .sources = {Kind::reviews, Kind::checks, Kind::localReview},
                                .events = {"comment:c1", "run:1", "comment:c2", "local:r"},
                                .text = "first\n\nsecond\n",
                                .localThreadIDs = {"F1"},
                                .threads = {{"RT1", {"h0", "c1", false}}, {"F1", {"h0", "r", false}}}}));
}
