/*
 * Runs the merge button's action, the stack merge and the return to draft on a tab model, and
 * checks what is sent to gh, which branches are marked as having a merge requested, what the store
 * forgets and what is reported. Some tests script gh's answers on the rig; others replace single
 * operations of the model with coroutines that record their calls or throw. The actions work on
 * the selected pull request, so each test selects one before it starts the action.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

#include <stdexcept>

namespace corvanta::testing {
namespace {

using Names = std::vector<std::string>;
using MergeResult = GitHubClient::MergeResult;

// Open, mergeable, passing and approved.
PullRequestSummary readyOne(std::int64_t number) {
    auto made = listed(number);
    made.mergeable = "MERGEABLE";
    made.checks = "SUCCESS";
    made.reviewDecision = "APPROVED";
    return made;
}

// Whether the repository merges through a queue is known for a day, so no read of it reaches gh.
void knowMergeQueue(const PullRequestsTabRig& rig, bool hasMergeQueue) {
    rig.store.updatePersisting([&](AppMetadata& record) {
        // The time makes the record count as fresh and the map holds the answer itself, so both
        // are written in one update.
        record.fetchedAt[PullRequestStore::queueCapabilityKey(rig.repository.path)] = Date::now();
        record.mergeQueueCapability[rig.repository.path] = hasMergeQueue;
    });
}

bool summaryFetchedAt(const PullRequestsTabRig& rig, std::int64_t number) {
    // Only the presence of a time is asked for, not its age.
    return rig.store.load().fetchedAt.contains(PullRequestStore::summaryKey(rig.repository.path, number));
}

void markSummaryFetched(const PullRequestsTabRig& rig, std::int64_t number) {
    rig.store.updatePersisting([&](AppMetadata& record) {
        // Gives the action something to forget; without this entry a missing time afterwards would
        // prove nothing.
        record.fetchedAt[PullRequestStore::summaryKey(rig.repository.path, number)] = Date::now();
    });
}

// The gh runs that change a pull request, as the action sent them.
std::vector<Names> changingRuns(const PullRequestsTabRig& rig) {
    std::vector<Names> found;
    for (auto& run : rig.ghRuns()) {
        // The size tests come first because a run may have fewer words than are looked at. A
        // graphql call is counted whatever its query does, while "pr view" is left out as a plain
        // read.
        bool changes = (run.size() > 1 && run[0] == "pr" && (run[1] == "merge" || run[1] == "ready")) ||
                       (run.size() > 2 && run[0] == "api" && run[1] == "--method" && run[2] == "PUT") ||
                       (run.size() > 1 && run[0] == "api" && run[1] == "graphql");
        if (changes)
            found.push_back(std::move(run));
    }
    return found;
}

TEST(PullRequestsMergeAction, EachStateRunsItsGitHubWordsAndTheStoreForgetsThePullRequest) {
    struct Case {
        const char* name;
        std::function<void(PullRequestSummary&)> shape;
        Names words;
        std::string output;
        // Both the result wanted from the action and whether gh gets an answer for the words. When
        // false the change has no answer and fails.
        bool answered;
        // Whether the branch counts as having had its merge requested afterwards.
        bool marked;
        bool hasMergeQueue = false;
    };
    const Names mergePut{"api",
                         "--method",
                         "PUT",
                         "--include",
                         "--header",
                         "*",
                         "--header",
                         "*",
                         "--raw-field",
                         "*",
                         "repos/{owner}/{repo}/pulls/7/merge"};
    // The suffix goes on while the path is still the last word, giving
    // "repos/{owner}/{repo}/pulls/7/merge-async"; the two extra words follow it, so the eleven
    // words become thirteen.
    auto queuePut = mergePut;
    queuePut.back() += "-async";
    queuePut.insert(queuePut.end(), {"--raw-field", "merge_action=default"});
    // PR_7 is the id that the scripted "pr view" below returns; the action has to look it up, as
    // the selection is known here by its number 7.
    const Names dequeue{"api", "graphql", "-f", "*", "-f", "id=PR_7"};
    // Each row bends one fact of a ready pull request, or none. The replies to the PUT calls start
    // with a status line and headers, because --include makes gh print those before the JSON body.
    const std::vector<Case> cases{
        {"queued: dequeued", [](auto& s) { s.isQueued = true; }, dequeue, "", true, false},
        {"ready with a merge queue: queued and marked", [](auto&) {}, queuePut,
         "HTTP/2.0 202 Accepted\r\nContent-Type: "
         "application/json\r\n\r\n{\"status\":\"enqueued\",\"details\":{}}",
         true, true, true},
        {"draft: ready", [](auto& s) { s.isDraft = true; }, {"pr", "ready", "7"}, "", true, false},
        {"automerge on: switched off",
         [](auto& s) { s.hasAutomerge = true; },
         {"pr", "merge", "7", "--disable-auto"},
         "",
         true,
         false},
        {"not ready: automerge on",
         [](auto& s) { s.checks = "PENDING"; },
         {"pr", "merge", "7", "--auto", "--merge"},
         "",
         true,
         false},
        {"ready: merged and marked", [](auto&) {}, mergePut,
         "HTTP/2.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"merged\":true}", true, true},
        {"refused: reported, nothing marked", [](auto&) {}, mergePut, "", false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PullRequestsTabRig rig;
        knowMergeQueue(rig, test.hasMergeQueue);
        markSummaryFetched(rig, 7);
        if (test.answered)
            rig.gh.answer(test.words, test.output);
        // Scripted for every row, and absent from changingRuns as it changes nothing.
        rig.gh.answer({"pr", "view", "7", "--json", "id", "--jq", ".id"}, "PR_7");
        auto model = rig.tab();
        auto selection = readyOne(7);
        test.shape(selection);
        model->setSelected(selection);

        EXPECT_EQ(await(model->performMergeAction()), test.answered);

        auto runs = changingRuns(rig);
        // Fatal, like the size check after it, because front() and the indexing below need a run
        // with as many words as expected.
        ASSERT_FALSE(runs.empty());
        ASSERT_EQ(runs.front().size(), test.words.size());
        for (std::size_t index = 0; index < test.words.size(); ++index)
            if (test.words[index] != "*") {
                EXPECT_EQ(runs.front()[index], test.words[index]) << index;
            }
        // True for the two rows where GitHub accepted the merge itself, by 200 or by 202.
        // Switching automerge on only allows a later merge and leaves no mark.
        EXPECT_EQ(model->pullRequests().mergeRequestedRecently(rig.repository.path, "feature"), test.marked);
        // Forgotten after the change, and the follow-up read that failed stored no new time.
        EXPECT_FALSE(summaryFetchedAt(rig, 7));
        auto messages = rig.messages();
        // A change that went through is silent here, unlike the return to draft, which leaves a
        // note.
        if (test.answered) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].starts_with(rig.repository.name + ": `feature`: ")) << messages[0];
        }
    }
}

TEST(PullRequestsMergeAction, AFailureStillReReadsTheQueueAndTheSelectedPullRequest) {
    PullRequestsTabRig rig;
    auto model = rig.tab();
    model->setSelected(readyOne(7));
    std::vector<std::int64_t> summaryReads;
    bool queueRead = false;
    model->modifyOperations([&](PullRequestsOperations& operations) {
        // The co_return is not reached, but it makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of travelling through the awaited task.
        operations.performMergeChange = [](PullRequestSummary) -> QCoro::Task<std::optional<MergeResult>> {
            throw std::runtime_error("Pull request is not mergeable");
            co_return std::nullopt;
        };
        operations.fetchHasMergeQueue = [&]() -> QCoro::Task<bool> {
            queueRead = true;
            co_return true;
        };
        // Answers that nothing was read; the recorded number is what counts.
        operations.fetchSummary = [&](std::int64_t number) -> QCoro::Task<std::optional<PullRequestSummary>> {
            summaryReads.push_back(number);
            co_return std::nullopt;
        };
    });

    EXPECT_FALSE(await(model->performMergeAction()));

    EXPECT_TRUE(queueRead);
    // One read and no more, for the selected number.
    EXPECT_EQ(summaryReads, std::vector<std::int64_t>{7});
    // The exception's text is reported as it is, after the repository and branch.
    EXPECT_EQ(rig.messages(), Names{rig.repository.name + ": `feature`: Pull request is not mergeable"});
}

TEST(PullRequestsMergeAction, ADisabledButtonDoesNothing) {
    PullRequestsTabRig rig;
    auto model = rig.tab();
    auto closed = readyOne(7);
    closed.state = "CLOSED";
    model->setSelected(closed);
    // The action checks the button's state itself: no gh run at all means that the follow-up reads
    // are skipped as well.
    EXPECT_FALSE(await(model->performMergeAction()));
    EXPECT_TRUE(rig.ghRuns().empty());
    EXPECT_TRUE(rig.messages().empty());
}

TEST(PullRequestsMergeAction, TheStackMergeMarksTheBranchesUpToTheSelectedOne) {
    struct Case {
        const char* name;
        // Ordered from the bottom of the stack to its top.
        Names stack;
        MergeResult result;
        std::string status;
        Names marked;
        Names unmarked;
    };
    // Marking runs from the bottom up to the selected branch: of base, feature and top, the first
    // two are marked and top is left alone. When the selected head is not in the list, no cut can
    // be made, so the whole list is marked and the head is added to it.
    const std::vector<Case> cases{
        {"in the stack",
         {"base", "feature", "top"},
         MergeResult::pending,
         "Requested the stack merge.",
         {"base", "feature"},
         {"top"}},
        {"head outside the stack",
         {"one", "two"},
         MergeResult::enqueued,
         "Queued the stack.",
         {"one", "two", "feature"},
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PullRequestsTabRig rig;
        auto model = rig.itemTab();
        model->setSelected(readyOne(7));
        model->modifyStacking([&](StackWork& work) {
            work.stack.branches = test.stack;
            work.selected = "feature";
        });
        // Shared by both operations, so it records their order as well as their arguments.
        std::vector<std::string> calls;
        model->modifyOperations([&](PullRequestsOperations& operations) {
            operations.performLinkStack = [&](Worktree worktree) -> QCoro::Task<> {
                calls.push_back("link " + worktree.path);
                co_return;
            };
            operations.performMergeStack =
                [&, result = test.result](Worktree, std::int64_t number) -> QCoro::Task<MergeResult> {
                calls.push_back("merge #" + std::to_string(number));
                co_return result;
            };
        });

        EXPECT_TRUE(await(model->mergeStack()));

        // The stack is linked once, before the merge, from the feature worktree. The merge is
        // asked for once, with the selected number, and not for each branch.
        EXPECT_EQ(calls, (Names{"link " + rig.featureWorktree().path, "merge #7"}));
        for (const auto& branch : test.marked)
            EXPECT_TRUE(model->pullRequests().mergeRequestedRecently(rig.repository.path, branch)) << branch;
        for (const auto& branch : test.unmarked)
            EXPECT_FALSE(model->pullRequests().mergeRequestedRecently(rig.repository.path, branch)) << branch;
        EXPECT_EQ(model->status(), test.status);
        EXPECT_EQ(rig.messages(), Names{rig.repository.name + ": `feature`: " + test.status});
    }
}

TEST(PullRequestsMergeAction, ARefusedStackMergeReportsTheBlockerAndMarksNothing) {
    PullRequestsTabRig rig;
    auto model = rig.itemTab();
    model->setSelected(readyOne(7));
    model->modifyStacking([&](StackWork& work) {
        // The branch below is listed because a merge that succeeds would mark it; only then does
        // its missing mark show anything.
        work.stack.branches = {"base", "feature"};
        work.selected = "feature";
    });
    model->modifyOperations([&](PullRequestsOperations& operations) {
        // Linking succeeds, so the refusal can come only from the merge step.
        operations.performLinkStack = [](Worktree) -> QCoro::Task<> { co_return; };
        operations.performMergeStack = [](Worktree, std::int64_t) -> QCoro::Task<MergeResult> {
            throw std::runtime_error("The branches push to different forks.");
            co_return MergeResult::pending;
        };
    });

    EXPECT_FALSE(await(model->mergeStack()));
    EXPECT_FALSE(model->pullRequests().mergeRequestedRecently(rig.repository.path, "base"));
    // A failure goes to the messages alone; the status is set when the stack merge succeeds.
    EXPECT_EQ(model->status(), std::nullopt);
    EXPECT_EQ(rig.messages(),
              Names{rig.repository.name + ": `feature`: The branches push to different forks."});
}

TEST(PullRequestsMergeAction, BackToDraftRunsGitHubsWordsAndNotesIt) {
    PullRequestsTabRig rig;
    markSummaryFetched(rig, 7);
    rig.gh.answer({"pr", "ready", "--undo", "7"}, "");
    auto model = rig.tab();
    model->setSelected(readyOne(7));
    // Conversion needs an open pull request that is no draft yet, which the selected one is.
    ASSERT_TRUE(model->canConvertToDraft());

    EXPECT_TRUE(await(model->convertToDraft()));

    EXPECT_EQ(changingRuns(rig), (std::vector<Names>{{"pr", "ready", "--undo", "7"}}));
    EXPECT_FALSE(summaryFetchedAt(rig, 7));
    EXPECT_EQ(rig.messages(), Names{rig.repository.name + ": `feature`: took `#7` back to a draft"});
    // The note is kept in the same list as failures, and isError is what tells them apart.
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_FALSE(rig.errors.entries()[0].isError);
}

TEST(PullRequestsMergeAction, ARefusedBackToDraftIsReported) {
    PullRequestsTabRig rig;
    // No answer is scripted for the command, so gh fails it, which plays the part of the refusal.
    auto model = rig.tab();
    model->setSelected(readyOne(7));
    EXPECT_FALSE(await(model->convertToDraft()));
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_TRUE(rig.errors.entries()[0].isError);
}

} // namespace
} // namespace corvanta::testing
