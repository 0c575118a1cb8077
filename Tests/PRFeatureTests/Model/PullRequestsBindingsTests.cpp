#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Processes/CommandError.h"
#include "PRFeatureTests/Support/PullRequestsRig.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/Fifo.h"

namespace corvanta::testing {
namespace {

using MergeResult = GitHubClient::MergeResult;

// Leaves the merge state, checks and review decision at their defaults; ready() fills these in.
PullRequestSummary summary(std::int64_t number) {
    PullRequestSummary made;
    made.number = number;
    made.title = "Change";
    made.url = "https://github.com/acme/widgets/pull/" + std::to_string(number);
    made.headBranch = "feature";
    made.baseBranch = "main";
    made.headCommit = "0123456789abcdef0123456789abcdef01234567";
    return made;
}

// Ready to merge: open, mergeable, passing and approved.
PullRequestSummary ready(std::int64_t number) {
    auto made = summary(number);
    made.mergeable = "MERGEABLE";
    made.checks = "SUCCESS";
    made.reviewDecision = "APPROVED";
    return made;
}

// Loads the record anew at each call, so it sees what an operation has just written. No value
// means the entry was never stored or has been forgotten.
std::optional<Date> fetchedAt(const PullRequestsRig& rig, const std::string& key) {
    auto record = rig.store.load();
    auto found = record.fetchedAt.find(key);
    if (found == record.fetchedAt.end())
        return std::nullopt;
    return found->second;
}

// The pull request's summary counts as just fetched, and whether the repository has a merge queue
// is known for a day.
void markFetched(const PullRequestsRig& rig, std::int64_t number, bool hasMergeQueue) {
    // The summary's time is also what the tests look for afterwards: it must be present before a
    // change for its absence to show that the change forgot it. The capability needs both its time
    // and its value, since the time alone says nothing about the queue.
    rig.store.updatePersisting([&](AppMetadata& record) {
        record.fetchedAt[PullRequestStore::summaryKey(rig.repository.path, number)] = Date::now();
        record.fetchedAt[PullRequestStore::queueCapabilityKey(rig.repository.path)] = Date::now();
        record.mergeQueueCapability[rig.repository.path] = hasMergeQueue;
    });
}

// The runs that change something: the merge-method read of an automerge is left out.
std::vector<std::vector<std::string>> changingRuns(const PullRequestsRig& rig) {
    std::vector<std::vector<std::string>> runs;
    for (auto& run : rig.ghRuns()) {
        // The length is tested first, so a run of fewer than two words is kept and never indexed
        // out of range.
        if (run.size() >= 2 && run[0] == "repo" && run[1] == "view")
            continue;
        runs.push_back(std::move(run));
    }
    return runs;
}

TEST(PullRequestsBindings, TheBoundOperationsReachGitAndGitHub) {
    PullRequestsRig rig;
    rig.sandbox.git(rig.repository.path, {"remote", "add", "origin", "https://github.com/acme/widgets.git"});
    rig.sandbox.record(rig.repository.path); // as the user recorded it
    auto model = rig.model();
    const auto& operations = model->operations();
    // A "*" matches whatever argument stands in that place, here the title and the name of the
    // body file.
    rig.gh.answer({"pr", "edit", "12", "--title", "*", "--body-file", "*"}, "");
    rig.gh.answer({"pr", "edit", "12", "--add-label", "bug", "--remove-label", "wip"}, "");
    rig.gh.answer({"api", "--method", "POST", "repos/{owner}/{repo}/issues/12/comments", "-f",
                   "body=@coderabbitai review"},
                  "{}");

    // The title starts with dashes and the body has a line that does, so either would read as an
    // option if it were split or put in the wrong place.
    await(operations.performEdit(12, "--title from a branch", "Body\n-- with dashes"));
    await(operations.performLabelChange(12, {"bug"}, {"wip"}));
    await(operations.performBotRequest(ReviewBot::codeRabbit, 12));

    auto runs = rig.gh.runs();
    // One run for each operation, in the order awaited. This has to be an ASSERT, as the lines
    // below index the runs.
    ASSERT_EQ(runs.size(), 3u);
    // Outside text travels as single arguments, the body through a private file.
    EXPECT_EQ(std::vector<std::string>(runs[0].arguments.begin(), runs[0].arguments.begin() + 5),
              (std::vector<std::string>{"pr", "edit", "12", "--title", "--title from a branch"}));
    EXPECT_EQ(runs[0].arguments[5], "--body-file");
    EXPECT_EQ(runs[0].body, std::optional<std::string>("Body\n-- with dashes"));
    // Readable and writable by the owner alone.
    EXPECT_EQ(runs[0].mode, std::optional<std::string>("600"));
    EXPECT_EQ(runs[1].arguments,
              (std::vector<std::string>{"pr", "edit", "12", "--add-label", "bug", "--remove-label", "wip"}));
    EXPECT_EQ(runs[2].arguments.at(3), "repos/{owner}/{repo}/issues/12/comments");
    // About the worktree's recorded repository, from its mirror.
    EXPECT_EQ(std::filesystem::canonical(runs[0].directory),
              std::filesystem::canonical(RepositoryMirror::pathFor(MirrorSettings{}, rig.repository.path)));
    EXPECT_EQ(runs[0].repository, "acme/widgets");

    EXPECT_EQ(await(operations.fetchCurrentBranch(rig.worktree)), std::optional<std::string>("feature"));
    EXPECT_EQ(await(operations.fetchTipCommit(rig.featureWorktree())),
              std::optional<std::string>(rig.sandbox.head(rig.worktree)));
    // A folder that does not exist gives no branch instead of an error.
    EXPECT_EQ(await(operations.fetchCurrentBranch(rig.sandbox / "nowhere")), std::nullopt);
}

TEST(PullRequestsBindings, TheBranchCommitsAreReadPastOrigin) {
    PullRequestsRig rig;
    auto remote = rig.sandbox.makeBareRemote("remote.git");
    rig.sandbox.git(rig.repository.path, {"remote", "add", "origin", remote});
    // Pushed before the two commits below are made, so origin's main stays behind the feature
    // branch by exactly those two.
    rig.sandbox.git(rig.repository.path, {"push", "-q", "origin", "main"});
    // Sets origin/HEAD, which names the remote's default branch; the calls below pass no value of
    // their own as second argument.
    rig.sandbox.git(rig.repository.path, {"remote", "set-head", "origin", "main"});
    rig.sandbox.record(rig.repository.path); // as the user recorded it
    rig.sandbox.commitFile(rig.worktree, "one.txt", "1\n", "Add one\n\nThe first file.");
    rig.sandbox.commitFile(rig.worktree, "two.txt", "2\n", "Add two");
    auto model = rig.model();

    EXPECT_EQ(await(model->operations().fetchCommitCount(rig.featureWorktree(), std::nullopt)), 2);
    auto messages = await(model->operations().fetchCommitMessages(rig.featureWorktree(), std::nullopt));
    ASSERT_EQ(messages.size(), 2u);
    // rfind with position 0 tests for a prefix, so a message may go on with its body. The order is
    // oldest first, the reverse of git log's usual one.
    EXPECT_EQ(messages[0].rfind("Add one", 0), 0u);
    EXPECT_EQ(messages[1].rfind("Add two", 0), 0u);
}

TEST(PullRequestsBindings, WithoutAnOnDeviceModelNothingIsGenerated) {
    PullRequestsRig rig;
    auto model = rig.model();
    // No value, rather than an error or an empty text, tells the caller that there is nothing to
    // fill in. The gh check below shows that the work is not handed to GitHub either.
    EXPECT_EQ(await(model->operations().generateDescription({"Add widgets"}, "feature")), std::nullopt);
    EXPECT_EQ(await(model->operations().fillTemplate({"Add widgets"}, "## Summary\n- [ ] Tested")),
              std::nullopt);
    EXPECT_TRUE(rig.ghRuns().empty());
}

// The short interval holds when the selected path and the tab's worktree agree, and having neither
// counts as agreeing. In the first case both are absent and the two-minute-old listing is fetched
// again; in the second only the tab has a worktree, so the stored listing still serves.
TEST(PullRequestsBindings, TheListingIntervalFollowsTheSidebarSelection) {
    struct Case {
        const char* name;
        std::optional<std::string> selected; // "selectedWorktreePath"
        bool tabHasWorktree;
        bool fetches; // a listing stored two minutes ago is due only at 60 s
    };
    // The text "<worktree>" stands for the rig's own worktree path, which is not known until the
    // loop has built a rig.
    const std::vector<Case> cases{
        {"nothing selected, tab without worktree", std::nullopt, false, true},
        {"nothing selected, tab with worktree", std::nullopt, true, false},
        {"this worktree selected", "<worktree>", true, true},
        {"another worktree selected", "/elsewhere", true, false},
        {"a worktree selected, tab without worktree", "/elsewhere", false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PullRequestsRig rig;
        rig.recordOrigin();
        if (test.selected)
            rig.defaults->set(SessionService::selectedWorktreeKey,
                              *test.selected == "<worktree>" ? rig.worktree : *test.selected);
        auto scope = GitHubClient::ListScope::open();
        // Passed to the store as its clock, so that rememberListing stamps the listing 120 seconds
        // in the past: over the 60 second limit, but not yet due under the longer interval.
        auto twoMinutesAgo = [] { return Date::fromSeconds(Date::now().secondsSince1970 - 120); };
        PullRequestStore(
            rig.gh.client(), rig.store, [] { return false; }, twoMinutesAgo)
            .rememberListing(rig.repository.path, scope, {summary(4)});
        // GitHub's answer is an empty list while the stored one holds pull request 4, so the size
        // of the result tells which of the two was given.
        rig.gh.answer(GitHubClient::listArguments(scope, 10), "[]");
        auto model =
            rig.modelFor("feature", test.tabHasWorktree ? std::optional(rig.worktree) : std::nullopt, "main");

        auto listing = await(model->operations().fetchList(scope, 10));
        EXPECT_EQ(rig.ghRuns().size(), test.fetches ? 1u : 0u);
        EXPECT_EQ(listing.size(), test.fetches ? 0u : 1u);
    }
}

TEST(PullRequestsBindings, ASummaryIsReadAgainOnceItIsAMinuteOld) {
    // One age on each side of the 60 second limit: at 30 the stored summary is returned, at 90 gh
    // is asked.
    for (double age : {30.0, 90.0}) {
        SCOPED_TRACE(age);
        PullRequestsRig rig;
        rig.recordOrigin();
        PullRequestStore(rig.gh.client(), rig.store, [] {
            return false;
        }).rememberSummary(rig.repository.path, summary(9));
        // Comes after rememberSummary, so that this older time is the one left in the store.
        rig.store.updatePersisting([&](AppMetadata& record) {
            record.fetchedAt[PullRequestStore::summaryKey(rig.repository.path, 9)] =
                Date::fromSeconds(Date::now().secondsSince1970 - age);
        });
        auto model = rig.model();
        // Stays empty when the fetch throws, which is how the last check tells a stored summary
        // from a refused fetch.
        std::optional<PullRequestSummary> read;
        try {
            read = await(model->operations().fetchSummary(9));
        } catch (const CommandError&) {
            // The stand-in answers no fetch.
        }
        bool fetched = !rig.ghRuns().empty();
        EXPECT_EQ(fetched, age > 60);
        // An old summary is not handed out in place of a failed fetch.
        EXPECT_EQ(read.has_value(), !fetched);
    }
}

// The last argument of modelFor is the default branch. Without one the answer is false at once,
// and the empty fetchedAt shows that this false is not stored as if GitHub had given it.
TEST(PullRequestsBindings, AcceptsDefaultPushesAsksNothingWithoutADefaultBranch) {
    PullRequestsRig rig;
    auto model = rig.modelFor("feature", rig.worktree, std::nullopt);
    EXPECT_FALSE(await(model->operations().fetchAcceptsDefaultPushes()));
    EXPECT_TRUE(rig.ghRuns().empty());
    EXPECT_TRUE(rig.store.load().fetchedAt.empty());
}

// The cases follow the order of precedence: draft, then queued, then automerge, then whether the
// pull request is ready. Flags overlap on purpose. The first case sets all three and expects only
// "pr ready"; the second clears the draft flag and expects only the dequeue. A result is given
// only where the pull request was merged or enqueued at once.
TEST(PullRequestsBindings, TheMergeChangePicksOneGitHubCallAndForgetsThePullRequest) {
    struct Case {
        const char* name;
        std::function<PullRequestSummary()> make;
        bool hasMergeQueue;
        std::vector<std::vector<std::string>> answers; // answered with `output`
        // One output serves every answer of a case. In the dequeue case "PR_7" is what the id
        // lookup prints, and it comes back as "id=PR_7" in the second call.
        std::string output;
        std::vector<std::string> firstRun;
        std::optional<MergeResult> result;
    };
    auto flagged = [](bool draft, bool queued, bool automerge) {
        // Captures by value, because the function returned here is called long after flagged() has
        // ended.
        return [=] {
            auto made = ready(7);
            made.isDraft = draft;
            made.isQueued = queued;
            made.hasAutomerge = automerge;
            return made;
        };
    };
    // Differs from ready() in its checks alone, which is enough to turn a direct merge into an
    // automerge.
    auto pending = [] {
        auto made = ready(7);
        made.checks = "PENDING";
        return made;
    };
    const std::vector<std::string> mergePut{"api",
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
    // The path must be extended while it is still the last word: "pulls/7/merge" becomes
    // "pulls/7/merge-async", and only then are the further fields put behind it.
    auto asyncPut = mergePut;
    asyncPut.back() += "-async";
    asyncPut.insert(asyncPut.end(), {"--raw-field", "merge_action=default"});
    const std::vector<Case> cases{
        {"a queued draft is only made ready",
         flagged(true, true, true),
         false,
         {{"pr", "ready", "7"}},
         "",
         {"pr", "ready", "7"},
         std::nullopt},
        {"a queued one with automerge is only dequeued",
         flagged(false, true, true),
         false,
         {{"pr", "view", "7", "--json", "id", "--jq", ".id"}, {"api", "graphql", "-f", "*", "-f", "id=PR_7"}},
         "PR_7",
         {"pr", "view", "7", "--json", "id", "--jq", ".id"},
         std::nullopt},
        {"automerge is switched off",
         flagged(false, false, true),
         false,
         {{"pr", "merge", "7", "--disable-auto"}},
         "",
         {"pr", "merge", "7", "--disable-auto"},
         std::nullopt},
        {"not ready: automerge with the merge method",
         pending,
         false,
         {{"pr", "merge", "7", "--auto", "--merge"}},
         "",
         {"pr", "merge", "7", "--auto", "--merge"},
         std::nullopt},
        {"not ready: automerge through the queue",
         pending,
         true,
         {{"pr", "merge", "7", "--auto"}},
         "",
         {"pr", "merge", "7", "--auto"},
         std::nullopt},
        {"ready: merged",
         [] { return ready(7); },
         false,
         {mergePut},
         "HTTP/2.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"merged\":true}",
         mergePut,
         MergeResult::merged},
        {"ready: enqueued through the queue",
         [] { return ready(7); },
         true,
         {asyncPut},
         "HTTP/2.0 202 Accepted\r\nContent-Type: "
         "application/json\r\n\r\n{\"status\":\"enqueued\",\"details\":{}}",
         asyncPut,
         MergeResult::enqueued},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PullRequestsRig rig;
        rig.recordOrigin();
        // With the summary fresh and the queue capability known, the first changing run can be
        // compared directly with the expected one.
        markFetched(rig, 7, test.hasMergeQueue);
        for (const auto& words : test.answers)
            rig.gh.answer(words, test.output);
        auto model = rig.model();

        auto result = await(model->operations().performMergeChange(test.make()));
        EXPECT_EQ(result, test.result);
        auto runs = changingRuns(rig);
        ASSERT_FALSE(runs.empty());
        // Guards the indexing below. The comparison covers the leading words, so a run may be
        // longer than firstRun, and "*" leaves a word unchecked.
        ASSERT_GE(runs.front().size(), test.firstRun.size());
        for (std::size_t index = 0; index < test.firstRun.size(); ++index) {
            if (test.firstRun[index] != "*") {
                EXPECT_EQ(runs.front()[index], test.firstRun[index]) << index;
            }
        }
        // As many changing runs as answers: the lower-ranking flags of a case must not cause a
        // call of their own.
        EXPECT_EQ(runs.size(), test.answers.size());
        // With its time gone the summary no longer counts as fresh, so the state from before the
        // change is not taken for the current one.
        EXPECT_FALSE(fetchedAt(rig, PullRequestStore::summaryKey(rig.repository.path, 7)));
    }
}

TEST(PullRequestsBindings, FailedChangesStillForgetThePullRequestAndPassTheErrorOn) {
    using Operation = std::function<QCoro::Task<>(const PullRequestsModel&)>;
    const std::vector<std::pair<const char*, Operation>> cases{
        {"merge change",
         [](const PullRequestsModel& model) -> QCoro::Task<> {
             // A local of the coroutine, so it stays alive in the coroutine's frame until the
             // awaited change has ended.
             auto summary = ready(7);
             // Selects the branch that switches automerge off, which needs a single gh call; the
             // run count below relies on that.
             summary.hasAutomerge = true;
             auto changing = model.operations().performMergeChange(summary);
             co_await changing;
         }},
        {"back to draft",
         [](const PullRequestsModel& model) { return model.operations().performDraftChange(ready(7)); }},
        {"bot request",
         [](const PullRequestsModel& model) {
             return model.operations().performBotRequest(ReviewBot::copilot, 7);
         }},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        PullRequestsRig rig;
        rig.recordOrigin();
        markFetched(rig, 7, false);
        auto model = rig.model();
        // The stand-in refuses every run nobody answered.
        EXPECT_THROW(await(operation(*model)), CommandError);
        // The refused run is neither repeated nor followed by another.
        EXPECT_EQ(rig.ghRuns().size(), 1u);
        // A failed command may still have changed something on GitHub, so the stored summary is
        // given up here as well.
        EXPECT_FALSE(fetchedAt(rig, PullRequestStore::summaryKey(rig.repository.path, 7)));
    }
}

TEST(PullRequestsBindings, TheTipSignatureIsReadFromGitOnlyWhileSigningIsRequired) {
    PullRequestsRig rig;
    auto model = rig.model();

    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    // With signing not required the check passes without looking at the commit, as the empty
    // command list shows.
    EXPECT_TRUE(await(model->operations().checkTipSigned(rig.featureWorktree())));
    EXPECT_TRUE(rig.git->commands().empty());

    // The setting is read at every check.
    rig.defaults->set(AppSettings::requireSignedCommitsKey, std::nullopt);
    // Clearing the setting brings back its default, which requires signatures. The same model now
    // asks git, and the sandbox's tip commit does not pass.
    EXPECT_FALSE(await(model->operations().checkTipSigned(rig.featureWorktree())));
    EXPECT_FALSE(rig.git->gitWords().empty());
}

TEST(PullRequestsBindings, TheTemplateOnDiskWinsOverTheCommittedOne) {
    PullRequestsRig rig;
    auto model = rig.model();
    // One model serves all three reads below, so each must look at the worktree again instead of
    // keeping an earlier result.
    const auto& fetchTemplate = model->operations().fetchTemplate;
    EXPECT_EQ(await(fetchTemplate(rig.worktree)), std::nullopt);

    // Committed first and then overwritten without a new commit, so that disk and branch hold
    // different texts and the result shows its source.
    rig.sandbox.commitFile(rig.worktree, "docs/PULL_REQUEST_TEMPLATE.md", "committed\n", "Add a template");
    writeFile(rig.worktree + "/docs/PULL_REQUEST_TEMPLATE.md", "edited on disk\n");
    EXPECT_EQ(await(fetchTemplate(rig.worktree)), std::optional<std::string>("edited on disk\n"));

    // Gone from the working tree, still in the branch's commits: git gives it.
    std::filesystem::remove(rig.worktree + "/docs/PULL_REQUEST_TEMPLATE.md");
    EXPECT_EQ(await(fetchTemplate(rig.worktree)), std::optional<std::string>("committed\n"));
}

TEST(PullRequestsBindings, APipeOrALinkPlantedAsTheTemplateIsNotRead) {
    PullRequestsRig rig;
    auto model = rig.model();
    // The pipe and the link both need this folder to exist.
    std::filesystem::create_directories(rig.worktree + "/.github");
    auto secret = rig.sandbox / "secret.md";
    writeFile(secret, "not for the pull request\n");

    // A pipe nobody writes would hold the read forever.
    Fifo pipe(rig.worktree + "/.github/PULL_REQUEST_TEMPLATE.md");
    // Returning at all is half of the test: opening a pipe for reading normally waits for a
    // writer.
    EXPECT_EQ(await(model->operations().fetchTemplate(rig.worktree)), std::nullopt);

    // The link takes the same path, and create_symlink fails where something already exists.
    std::filesystem::remove(pipe.path());
    std::filesystem::create_symlink(secret, rig.worktree + "/.github/PULL_REQUEST_TEMPLATE.md");
    // The link's target is an ordinary readable file, so the refusal comes from the link itself.
    // Following it would bring text from outside the worktree into a pull request.
    EXPECT_EQ(await(model->operations().fetchTemplate(rig.worktree)), std::nullopt);
}

TEST(PullRequestsBindings, TheForkIsNamedByItsRemoteNotItsOwner) {
    PullRequestsRig rig;
    rig.sandbox.git(rig.repository.path, {"remote", "add", "origin", "https://github.com/acme/widgets.git"});
    // The remote is called "contributor" while the URL's owner is "alice", so the result shows
    // which of the two names was used.
    rig.sandbox.recordFork(rig.repository.path, "contributor", "https://github.com/alice/widgets.git",
                           "feature");
    auto model = rig.model();
    EXPECT_EQ(await(model->operations().nameFork(rig.featureWorktree())),
              std::optional<std::string>("contributor"));
}

} // namespace
} // namespace corvanta::testing
