#include "PRFeatureTests/Model/PullRequestsTabRig.h"

#include <algorithm>
#include <stdexcept>

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;
const std::string address = "https://github.com/acme/widgets/pull/42";

// The title is expected without the blanks that fillComposer types around it. The path of the body
// file and the head hold "*" because the tests do not fix their values here.
std::vector<std::string> createWords(const std::string& title) {
    return {"pr",     "create", "--title", title,  "--body-file", "*",
            "--head", "*",      "--base",  "main", "--label",     "ui"};
}

// Gives a copy of the first "pr create" run, or nothing if there was none. The size check keeps
// the second index valid for runs of a single word.
std::optional<GhStandIn::Run> createRun(const Rig& rig) {
    for (const auto& run : rig.gh.runs())
        if (run.arguments.size() > 1 && run.arguments[0] == "pr" && run.arguments[1] == "create")
            return run;
    return std::nullopt;
}

// Finds the text anywhere in a message, so words before or after it do not matter. The local copy
// makes begin and end belong to the same vector.
bool hasMessage(const Rig& rig, const std::string& ending) {
    auto messages = rig.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(ending) != std::string::npos; });
}

// The drafts are finished before the store is loaded, so the answer does not depend on a save that
// is still pending.
bool hasStoredDraft(const Rig& rig) {
    rig.drafts->finish();
    return rig.store.load().pullRequestDrafts.count(rig.repository.path + "#feature") > 0;
}

// Each text carries something the creation has to deal with: blanks around the title, a CRLF at
// the end of the body, empty lines around the template. The ticked box makes the template differ
// from its original, so a reset can be told from text left alone.
void fillComposer(PullRequestsModel& model) {
    model.setOriginalTemplate("## Checks\n- [ ] tests\n");
    model.setHasTemplate(true);
    model.setPrTitle(" \tAdd widgets\t ");
    model.setPrBody("Adds the widgets.\r\n");
    model.setPrTemplate("\n\n## Checks\n- [x] tests\n\n");
    model.setPrLabels({"ui"});
}

TEST(PullRequestsCreate, OpensThePullRequestFromAPrivateBodyFileAndSelectsItBeforeGitHubListsIt) {
    Rig rig;
    rig.gh.answer(createWords("Add widgets"), address + "\n");
    rig.gh.answer(Rig::branchListing("feature"), Rig::restAnswer({})); // GitHub does not list it yet
    // The reload reads the repository's template again from the worktree.
    std::filesystem::create_directories(std::filesystem::path(rig.worktree) / ".github");
    writeFile(rig.worktree + "/.github/pull_request_template.md", "## Checks\n- [ ] tests\n");
    auto model = rig.itemTab();
    fillComposer(*model);
    // Taken before the call, so the later check proves an increase whatever the starting value is.
    auto sidebarRequests = rig.defaults->integer(UtilityTabTarget::dashboardRefreshKey);

    EXPECT_TRUE(await(model->createPullRequest()));

    auto run = createRun(rig);
    ASSERT_TRUE(run);
    // The body keeps its CRLF as typed, then come the two newlines of the separator and the
    // template without its outer blank lines.
    EXPECT_EQ(run->body, "Adds the widgets.\r\n\n\n## Checks\n- [x] tests");
    // Mode 600 lets only the owner read and write the file.
    EXPECT_EQ(run->mode, "600");
    EXPECT_TRUE(hasMessage(rig, "Opened pull request " + address));
    EXPECT_GT(rig.defaults->integer(UtilityTabTarget::dashboardRefreshKey), sidebarRequests);

    // The listing was empty, so the selection has to be put together from what is known locally:
    // the number 42 from the address gh printed, the title from the composer in its trimmed form.
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->number, 42);
    EXPECT_EQ(model->selected()->title, "Add widgets");
    EXPECT_EQ(model->selected()->url, address);
    EXPECT_EQ(model->selected()->headBranch, "feature");
    EXPECT_EQ(model->selected()->baseBranch, "main");
    EXPECT_EQ(model->selected()->state, "OPEN");
    auto remembered = rig.pullRequests().branchSummary(rig.repository.path, "feature");
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->number, 42);
    EXPECT_TRUE(rig.pullRequests().cachedSummary(rig.repository.path, 42));

    // The composer starts over from the repository's template, with no draft stored for it.
    EXPECT_EQ(model->prTitle(), "");
    EXPECT_EQ(model->prBody(), "");
    EXPECT_EQ(model->prLabels(), std::vector<std::string>{});
    // This is the text of the file in the worktree with its last newline, not the ticked template
    // that was sent.
    EXPECT_EQ(model->prTemplate(), "## Checks\n- [ ] tests\n");
    EXPECT_FALSE(model->isOpening());
    EXPECT_FALSE(hasStoredDraft(rig));
}

TEST(PullRequestsCreate, AFailedStackLinkIsReportedAndThePullRequestStaysOpened) {
    Rig rig;
    rig.gh.answer(createWords("Add widgets"), address);
    rig.gh.answer(Rig::branchListing("feature"), Rig::restAnswer({Rig::restRow(42, "open")}));
    auto model = rig.itemTab();
    model->modifyOperations([](PullRequestsOperations& operations) {
        // The co_return is not reached, but it makes the lambda a coroutine. The exception is
        // therefore kept in the task and comes out when the task is awaited, not when the
        // operation is called.
        operations.performLinkStack = [](Worktree) -> QCoro::Task<> {
            throw std::runtime_error("A pull request cannot appear twice in a stack.");
            co_return;
        };
    });
    fillComposer(*model);

    // Still true, because the pull request exists by the time the linking fails.
    EXPECT_TRUE(await(model->createPullRequest()));

    EXPECT_TRUE(hasMessage(rig, "Stacking on GitHub failed: A pull request cannot appear twice in a stack."));
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->title, "Change 42"); // the listed one, once GitHub lists it
    EXPECT_EQ(model->prTitle(), "");
    EXPECT_FALSE(model->isOpening());
}

TEST(PullRequestsCreate, RefusalsAndFailuresKeepTheComposerAndItsDraft) {
    struct Case {
        const char* name;
        std::string title;
        bool ghFails;
        std::string message; // the end of the reported message
        bool ghRuns;
    };
    // A title of spaces, tabs and a no-break space counts as empty. Both refusals happen before gh
    // is run, so only the last case expects a run.
    const std::vector<Case> cases{
        {"empty title", "", false, "The pull request needs a title.", false},
        {"spaces and tabs", " \t \u00a0", false, "The pull request needs a title.", false},
        {"gh fails", "Add widgets", true, "boom", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        if (test.ghFails)
            rig.gh.answer(createWords("Add widgets"), "", 1, "boom\n");
        auto model = rig.itemTab();
        fillComposer(*model);
        model->setPrTitle(test.title);
        // Attached after the composer is filled, so it sees only the signals of the creation
        // itself.
        SignalCounter counter(model.get());

        EXPECT_FALSE(await(model->createPullRequest()));

        EXPECT_TRUE(hasMessage(rig, test.message)) << ::testing::PrintToString(rig.messages());
        EXPECT_EQ(createRun(rig).has_value(), test.ghRuns);
        // A refused title must not switch the composer to opening, not even for a moment; only a
        // real run of gh may.
        EXPECT_EQ(counter.counts().count("isOpeningChanged"), test.ghRuns ? 1u : 0u);
        EXPECT_FALSE(model->isOpening());
        EXPECT_EQ(model->prBody(), "Adds the widgets.\r\n");
        EXPECT_EQ(model->prLabels(), std::vector<std::string>{"ui"});
        EXPECT_TRUE(hasStoredDraft(rig));
        EXPECT_FALSE(model->selected());
    }
}

TEST(PullRequestsCreate, WithoutAWorktreeRowNothingIsSentOrReported) {
    Rig rig;
    // Without an item there is no worktree to create from, and the call gives up quietly: no
    // message, no run of gh, and the title keeps even its outer blanks.
    auto model = rig.tab(); // no item of its own
    fillComposer(*model);

    EXPECT_FALSE(await(model->createPullRequest()));

    EXPECT_TRUE(rig.messages().empty());
    EXPECT_TRUE(rig.ghRuns().empty());
    EXPECT_EQ(model->prTitle(), " \tAdd widgets\t ");
}

} // namespace
} // namespace corvanta::testing
