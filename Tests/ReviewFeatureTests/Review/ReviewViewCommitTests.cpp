/*
 * Commits and amends through a real ReviewView over a throwaway git repository and checks the
 * outcome in git, the model, the settings and the log. CommitRig writes two changes before it
 * opens the screen, so the first diff holds both. The tests then set exclusions and a message on
 * the model, await commitOutstanding or amendOutstanding, and compare git's own answers with what
 * the model still holds. The later ones step in between the review's reading and the branch's
 * move, by rewriting a file, by running a git commit just before the screen's own, or by holding
 * git back while a message is typed.
 */
#include "ReviewFeatureTests/Review/ReviewViewRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::ReviewViewRig;
using Scope = ReviewModel::Scope;
using Names = std::vector<std::string>;

// Two changed files, "feature.txt" and the new "notes.txt", in the uncommitted diff.
struct CommitRig : ReviewViewRig {
    // Being a member of the derived struct, the screen is destroyed before the base rig's
    // destructor runs, which waits for the screens' task counts to reach zero.
    std::unique_ptr<ReviewView> screen;

    CommitRig() {
        // The scope setting and both writes come before view(), which waits for the first load. A
        // file written afterwards would be missing from the diff until a reload.
        reviewUncommitted();
        write("feature.txt", "two\n");
        write("notes.txt", "notes\n");
        screen = view();
    }

    ReviewModel& model() const { return screen->model(); }
    // The empty format drops the commit's header, so only the paths remain, sorted as git lists
    // them. The expected names have to follow that order.
    Names lastCommitFiles() const { return lines(gitIn({"show", "--name-only", "--format=", "HEAD"})); }
    // Git's line break stays on the answer, so expected subjects end in "\n".
    std::string lastSubject() const { return gitIn({"log", "-1", "--format=%s"}); }
    Names changed() const { return lines(gitIn({"status", "--porcelain", "--untracked-files=all"})); }
};

// The model stores what is left out, not what is ticked: the ticked files are those of the diff
// that are not in the excluded set.
TEST(ReviewViewCommitTests, CommitTakesTheTickedFilesWithTheMessage) {
    struct Case {
        const char* name;
        std::set<std::string> excluded;
        std::string message;
        Names committed;
        std::string subject;
        Names left;
    };
    // A message of blanks only falls back to a default subject. Otherwise the blanks around it are
    // trimmed: "  Change the feature\n" is committed as "Change the feature", and the final "\n"
    // in the expected subject is the log's own.
    const std::vector<Case> cases = {
        {"nothing excluded, no message",
         {},
         "  \n",
         {"feature.txt", "notes.txt"},
         "Commit outstanding agent work\n",
         {}},
        {"one excluded",
         {"notes.txt"},
         "  Change the feature\n",
         {"feature.txt"},
         "Change the feature\n",
         {"?? notes.txt"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh repository for each row, as a commit changes both the branch and the worktree
        // that the next row starts from.
        CommitRig rig;
        ASSERT_EQ(rig.model().files().size(), 2u);
        const auto before = rig.head();
        rig.model().setExcludedFromCommit(row.excluded);
        rig.model().setCommitMessage(row.message);

        await(rig.screen->commitOutstanding(rig.screen->sharedModel()));

        // The old head being the direct parent shows that exactly one commit was put on top of it.
        EXPECT_EQ(rig.head("HEAD~1"), before);
        EXPECT_EQ(rig.lastCommitFiles(), row.committed);
        EXPECT_EQ(rig.lastSubject(), row.subject);
        EXPECT_EQ(rig.changed(), row.left);
        // Afterwards: nothing excluded, the diff reloaded, the sidebar asked to refresh.
        EXPECT_TRUE(rig.model().excludedFromCommit().empty());
        // The model's diff has to agree with git's status: no files after the first row, one after
        // the second.
        EXPECT_EQ(rig.model().files().size(), row.left.size());
        // The setting is a counter that reads 0 in a new rig, so 1 means a single request.
        EXPECT_EQ(rig.settings->integer("dashboardRefreshRequest"), 1);
        EXPECT_TRUE(rig.messages().empty());
    }
}

TEST(ReviewViewCommitTests, AmendAddsTheTickedFilesToTheLastCommit) {
    CommitRig rig;
    // The head is "Add feature" and its parent "Initial commit". An amend replaces the head and
    // keeps this parent, whereas an extra commit would make the old head the parent.
    const auto parent = rig.head("HEAD~1");
    rig.model().setExcludedFromCommit({"notes.txt"});
    // An amend keeps the last commit's own subject, so this text must not turn up in the log.
    rig.model().setCommitMessage("Not this message");

    await(rig.screen->amendOutstanding(rig.screen->sharedModel()));

    EXPECT_EQ(rig.head("HEAD~1"), parent);
    EXPECT_EQ(rig.lastSubject(), "Add feature\n");
    // The commit held "one\n" before; the ticked change is now part of it.
    EXPECT_EQ(rig.gitIn({"show", "HEAD:feature.txt"}), "two\n");
    EXPECT_EQ(rig.changed(), Names{"?? notes.txt"});
    EXPECT_TRUE(rig.model().excludedFromCommit().empty());
    EXPECT_EQ(rig.settings->integer("dashboardRefreshRequest"), 1);
}

TEST(ReviewViewCommitTests, NothingTickedCallsNoService) {
    struct Case {
        bool amend;
        const char* message;
    };
    for (const auto& row : {Case{false, "Nothing ticked to commit."},
                            Case{true, "Nothing ticked to add to the last commit."}}) {
        SCOPED_TRACE(row.message);
        CommitRig rig;
        const auto head = rig.head();
        // These are the only two changed files, so excluding both leaves nothing ticked.
        rig.model().setExcludedFromCommit({"feature.txt", "notes.txt"});

        auto model = rig.screen->sharedModel();
        await(row.amend ? rig.screen->amendOutstanding(model) : rig.screen->commitOutstanding(model));

        EXPECT_EQ(rig.model().status(), std::optional<std::string>(row.message));
        // The log puts the worktree's name before the message, while the model's status carries
        // the message alone.
        EXPECT_EQ(rig.messages(), Names{std::string("app: ") + row.message});
        // Having nothing ticked is reported as a notice, not as a failure.
        EXPECT_FALSE(rig.log.entries().back().isError);
        EXPECT_EQ(rig.head(), head);
        EXPECT_EQ(rig.changed().size(), 2u);
        EXPECT_EQ(rig.settings->integer("dashboardRefreshRequest"), 0);
    }
}

// A failing git keeps the user's choice of files and message for another try.
TEST(ReviewViewCommitTests, FailedCommitKeepsTheSelection) {
    CommitRig rig;
    const auto head = rig.head();
    rig.model().setExcludedFromCommit({"notes.txt"});
    rig.model().setCommitMessage("Change the feature");
    // Git creates this lock file before it writes the index and gives up if it already exists, so
    // an empty one is enough to make the commit fail.
    testing::writeFile(rig.path + "/.git/index.lock", "");

    await(rig.screen->commitOutstanding(rig.screen->sharedModel()));

    EXPECT_EQ(rig.head(), head);
    EXPECT_EQ(rig.model().excludedFromCommit(), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(rig.model().commitMessage(), "Change the feature");
    // The review itself says why, in git's words.
    EXPECT_EQ(rig.model().status().value_or("").rfind("Commit failed: fatal: Unable to create '", 0), 0u)
        << rig.model().status().value_or("none");
    // One failure makes one entry; the same error logged at two levels would show up here.
    ASSERT_EQ(rig.log.entries().size(), 1u);
    EXPECT_TRUE(rig.log.entries()[0].isError);
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    EXPECT_EQ(rig.log.entries()[0].message.rfind("app: ", 0), 0u);
    EXPECT_EQ(rig.settings->integer("dashboardRefreshRequest"), 0);
}

// The agent rewrites a file between the review's reading and the click: nothing is committed, the
// review shows the file as it is now and says why, and the next click commits what it shows.
TEST(ReviewViewCommitTests, FilesChangedSinceTheReviewReadThemAreNotCommitted) {
    for (bool amending : {false, true}) {
        SCOPED_TRACE(amending ? "amend" : "commit");
        CommitRig rig;
        // Clicked twice below: the first click has to be refused and the second has to succeed,
        // with no reload by the test in between.
        auto click = [&] {
            auto model = rig.screen->sharedModel();
            await(amending ? rig.screen->amendOutstanding(model) : rig.screen->commitOutstanding(model));
        };
        const auto head = rig.head();
        rig.model().setCommitMessage("Change the feature");
        // Written after the screen has loaded and without a reload, so the model still holds the
        // "two" it read earlier.
        rig.write("feature.txt", "the agent's\n");

        click();

        EXPECT_EQ(rig.head(), head);
        EXPECT_EQ(rig.model().status(),
                  std::string(amending ? "Adding to the last commit failed: " : "Commit failed: ") +
                      "The files changed since the review read them.");
        EXPECT_EQ(rig.model().commitMessage(), "Change the feature");
        // Looks for the new text as an added line of feature.txt. Finding it proves that the
        // refused click reloaded the diff; the line's content has no line break.
        bool showsNow = false;
        for (const auto& file : rig.model().files())
            for (const auto& hunk : file.hunks)
                for (const auto& line : hunk.lines)
                    showsNow |= file.path == "feature.txt" && line.kind == DiffLine::Kind::addition &&
                                line.content == "the agent's";
        EXPECT_TRUE(showsNow);

        click();
        // An amend moves the head as well, since the changed file gives the commit a new id.
        EXPECT_NE(rig.head(), head);
        EXPECT_EQ(rig.gitIn({"show", "HEAD:feature.txt"}), "the agent's\n");
    }
}

// The agent commits right before the user's commit would move the branch: nothing of the user's lands
// on a commit the review never showed; the review says why and shows the worktree as it is now.
TEST(ReviewViewCommitTests, ACommitOfTheAgentsRightBeforeTheBranchMovesGetsNothingOnIt) {
    for (bool amending : {false, true}) {
        SCOPED_TRACE(amending ? "amend" : "commit");
        CommitRig rig;
        const auto head = rig.head();
        rig.model().setCommitMessage("Change the feature");
        std::string agents;
        // The rig runs the second function once, right before the first command the first one
        // accepts, and then forgets both. Later commits and branch updates pass undisturbed.
        rig.holding->moveBefore(
            [](const std::vector<std::string>& command) {
                // Commands without git words are passed over; of the others, only the two that can
                // move the branch are picked.
                auto words = testing::gitWordsOf(command);
                return words && !words->empty() &&
                       (words->front() == "commit" || words->front() == "update-ref");
            },
            [&] {
                // Of its own file only: what the user's commit staged stays staged.
                rig.write("other.txt", "the agent's\n");
                // Git refuses to commit a path it does not know yet, so the new file has to be
                // added first.
                rig.gitIn({"add", "other.txt"});
                rig.gitIn({"commit", "-q", "-m", "The agent's", "--", "other.txt"});
                agents = rig.head();
            });

        auto model = rig.screen->sharedModel();
        await(amending ? rig.screen->amendOutstanding(model) : rig.screen->commitOutstanding(model));

        // The id stays empty if no command matched, in which case the checks below would say
        // nothing about the race.
        ASSERT_FALSE(agents.empty()) << "the branch was never moved";
        EXPECT_EQ(rig.head(), agents);
        // This matters most for the amend: the agent's commit still sits on the old head, so
        // neither of the two was replaced.
        EXPECT_EQ(rig.head("HEAD~1"), head);
        EXPECT_EQ(rig.model().status(),
                  std::string(amending ? "Adding to the last commit failed: " : "Commit failed: ") +
                      "The files changed since the review read them.");
        EXPECT_EQ(rig.model().commitMessage(), "Change the feature");
        Names shown;
        for (const auto& file : rig.model().files())
            shown.push_back(file.path);
        // The agent's other.txt is committed and so no longer a change; the user's two files are
        // still waiting.
        EXPECT_EQ(shown, (Names{"feature.txt", "notes.txt"}));
    }
}

TEST(ReviewViewCommitTests, AmendWithoutAnyCommitReportsIt) {
    ReviewViewRig rig;
    auto fresh = rig.fixture.sandbox / "fresh";
    std::filesystem::create_directories(fresh);
    // An initialised repository without a commit: HEAD names main, but there is nothing yet that
    // could be amended.
    rig.fixture.sandbox.git(fresh, {"init", "-q", "-b", "main"});
    testing::writeFile(fresh + "/a.txt", "a\n");
    auto view = rig.view(Worktree{"fresh", fresh, "main", fresh});
    // What an uncommitted diff of the new file shows, whatever an unborn HEAD lets the model read.
    view->model().setIsRepositoryAvailable(true);
    view->model().setFiles({DiffFile("a.txt", {DiffHunk{0, 1, {{DiffLine::Kind::addition, "a"}}}}, true)});
    // The excluded name is not in the diff, so a.txt stays ticked and the call gets past the
    // "nothing ticked" answer. That the name survives shows that a failure leaves the exclusions
    // alone.
    view->model().setExcludedFromCommit({"b.txt"});

    await(view->amendOutstanding(view->sharedModel()));

    ASSERT_FALSE(rig.log.entries().empty());
    EXPECT_EQ(rig.log.entries().back().message,
              "fresh: There is no commit here yet to add these changes to.");
    EXPECT_TRUE(rig.log.entries().back().isError);
    EXPECT_EQ(view->model().excludedFromCommit(), std::set<std::string>{"b.txt"});
}

// The message a commit took goes with it; one typed while the commit ran stays for the next.
TEST(ReviewViewCommitTests, ASuccessfulCommitClearsTheMessageItUsed) {
    struct Case {
        const char* name;
        std::optional<std::string> typedMeanwhile;
        std::string left;
    };
    const std::vector<Case> cases = {
        {"nothing typed meanwhile", std::nullopt, ""},
        {"the next message typed meanwhile", "Describe the notes", "Describe the notes"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CommitRig rig;
        // A status left over from an earlier try; the successful commit has to clear it.
        rig.model().setStatus("Nothing ticked to commit.");
        rig.model().setCommitMessage("Change the feature");
        // The commit's git waits until the test has typed.
        rig.holding->hold(rig.path);
        // The task is kept rather than awaited, so control comes back here while the commit is
        // still waiting for git.
        auto committing = rig.screen->commitOutstanding(rig.screen->sharedModel());
        if (row.typedMeanwhile)
            rig.model().setCommitMessage(*row.typedMeanwhile);
        // The release has to come before the await, or the held command and this test would wait
        // for each other.
        rig.holding->release(rig.path);
        await(std::move(committing));

        // The subject is the message as it stood when the commit began, even in the row that typed
        // another one meanwhile.
        EXPECT_EQ(rig.lastSubject(), "Change the feature\n");
        EXPECT_EQ(rig.model().commitMessage(), row.left);
        EXPECT_EQ(rig.model().status(), std::nullopt);
    }
}

// The footer commits through the screen, and only while the uncommitted diff is shown.
TEST(ReviewViewCommitTests, FooterCommitsOnlyInTheUncommittedDiff) {
    CommitRig rig;
    auto* footer = rig.screen->footer();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->canCommitNow());
    ReviewViewRig::showScope(*rig.screen, Scope::lastCommit);
    EXPECT_FALSE(footer->canCommitNow());
    ReviewViewRig::showScope(*rig.screen, Scope::uncommitted);
    ASSERT_TRUE(footer->canCommitNow());

    const auto before = rig.head();
    // A click hands back no task to await, so the test processes events until the head has moved
    // and the reloaded diff is empty.
    footer->commitButton()->click();
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return rig.head() != before && rig.model().files().empty(); }));
    EXPECT_EQ(rig.changed(), Names{});
}

} // namespace
} // namespace corvanta
