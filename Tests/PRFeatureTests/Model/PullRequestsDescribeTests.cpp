/*
 * Checks how generateDescription turns the commits of a branch into a title, a body and a
 * completed template. The commits are made in the rig's worktree, while listen swaps the language
 * operations for ones that log what they are asked in a shared LanguageCalls and give back the
 * answers stored there. Those answers are set before the call is awaited; fields, reports and
 * logged asks are compared afterwards. A single commit fills the fields by itself, several need
 * the model's answer.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;
using Description = PullRequestsModel::Description;

// Both texts are compared with whole reports, so the repository and branch in front count as much
// as the wording.
const std::string noCommits = "widgets: `feature`: No commits beyond origin/HEAD to describe.";
const std::string unavailable = "widgets: `feature`: The on-device model is unavailable on this computer.";

// What the two language operations were asked, with the answers the test gives them. Without a
// description answer the operation bound to the services answers (on this platform: nothing).
struct LanguageCalls {
    std::optional<Description> description;
    // Given back as it is, so leaving it empty is how a test makes the completion answer nothing.
    std::optional<std::string> filled;
    // One entry for each ask, the commit messages first and the branch second, so the size also
    // tells how often the model was asked.
    std::vector<std::pair<std::vector<std::string>, std::string>> descriptionAsks;
    // The same for the completion, with the template text in second place.
    std::vector<std::pair<std::vector<std::string>, std::string>> templateAsks;
};

// The lambdas hold the shared pointer by value, so the log lives as long as the operations do and
// the test can still change the answers after this call.
void listen(PullRequestsModel& model, const std::shared_ptr<LanguageCalls>& calls) {
    model.modifyOperations([calls](PullRequestsOperations& operations) {
        // Fetched before the assignment below replaces it; afterwards the bound operation could no
        // longer be reached.
        auto bound = operations.generateDescription;
        // The parameters are taken by value, so the coroutine owns them while it is suspended. The
        // captures stay in the lambda object instead, which therefore has to outlive a suspended
        // call.
        operations.generateDescription =
            [calls, bound](std::vector<std::string> commits,
                           std::string branch) -> QCoro::Task<std::optional<Description>> {
            // Logged before an answer is chosen, so silent cases are counted too. The values are
            // copied because the bound operation may still need them below.
            calls->descriptionAsks.emplace_back(commits, branch);
            if (calls->description)
                co_return calls->description;
            auto asking = bound(std::move(commits), std::move(branch));
            co_return co_await asking;
        };
        operations.fillTemplate = [calls](std::vector<std::string> commits,
                                          std::string text) -> QCoro::Task<std::optional<std::string>> {
            calls->templateAsks.emplace_back(std::move(commits), std::move(text));
            co_return calls->filled;
        };
    });
}

// Gives each message a file of its own, file1, file2 and so on, so that each commit has a change
// to record. The count starts again with each call, so a second call on the same rig would write
// the same content to the same files.
void commit(Rig& rig, const std::vector<std::string>& messages) {
    int file = 0;
    for (const auto& message : messages)
        rig.sandbox.commitFile(rig.worktree, "file" + std::to_string(++file), "x\n", message);
}

TEST(PullRequestsDescribe, TheCommitsAndTheModelsAnswerDecideTheTitleBodyTemplateAndReport) {
    const std::string template_ = "## Checks\n- [ ] tests";
    const Description written{"Teach widgets to spin", "- Spinning\n- Stopping"};
    struct Case {
        const char* name;
        std::vector<std::string> messages; // committed on the branch, oldest first
        bool modelAnswers;
        bool result;
        std::string title, body, template_;
        std::vector<std::string> reports;
        // False for no commits and for a single one, even when the model has an answer ready.
        bool modelAsked;
    };
    // With one commit the subject becomes the title and the rest the body, where a wrapped line is
    // joined again: "with a body\nwrapped" turns into "with a body wrapped". The model's answer is
    // ignored there, which is why the body stays empty in "one commit, model answers".
    const std::vector<Case> cases{
        {"no commits, model silent", {}, false, false, "", "", template_, {noCommits}, false},
        {"no commits, model answers", {}, true, false, "", "", template_, {noCommits}, false},
        {"one commit, model silent",
         {"Add one\n\nThe first file, with a body\nwrapped at a width."},
         false,
         true,
         "Add one",
         "The first file, with a body wrapped at a width.",
         "## Checks\n- [x] tests",
         {},
         false},
        {"one commit, model answers",
         {"Add one"},
         true,
         true,
         "Add one",
         "",
         "## Checks\n- [x] tests",
         {},
         false},
        {"several commits, model silent",
         {"Add one", "Add two\n\nWhy two."},
         false,
         false,
         "",
         "",
         template_,
         {unavailable},
         true},
        {"several commits, model answers",
         {"Add one", "Add two\n\nWhy two."},
         true,
         true,
         written.title,
         written.body,
         "## Checks\n- [x] tests",
         {},
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        commit(rig, test.messages);
        auto model = rig.itemTab();
        model->setPrTemplate(template_);
        auto calls = std::make_shared<LanguageCalls>();
        if (test.modelAnswers)
            calls->description = written;
        // Set in all cases, also where nothing is to be completed. An unchanged template then
        // shows that the completion was not asked, and not merely that it had no answer.
        calls->filled = "## Checks\n- [x] tests";
        listen(*model, calls);

        EXPECT_EQ(await(model->generateDescription(true)), test.result);

        EXPECT_EQ(model->prTitle(), test.title);
        EXPECT_EQ(model->prBody(), test.body);
        EXPECT_EQ(model->prTemplate(), test.template_);
        // Compares the full list, so a successful call must report nothing.
        EXPECT_EQ(rig.messages(), test.reports);
        if (test.modelAsked) {
            ASSERT_EQ(calls->descriptionAsks.size(), 1u);
            // The order counts as well: the model has to get the messages oldest first, as they
            // were committed.
            EXPECT_EQ(calls->descriptionAsks.front().first, test.messages);
            EXPECT_EQ(calls->descriptionAsks.front().second, "feature");
        } else {
            EXPECT_TRUE(calls->descriptionAsks.empty());
        }
        // The template is completed only after a description was applied, from the same commits.
        if (test.result) {
            ASSERT_EQ(calls->templateAsks.size(), 1u);
            EXPECT_EQ(calls->templateAsks.front().first, test.messages);
        } else {
            EXPECT_TRUE(calls->templateAsks.empty());
        }
        rig.drafts->finish();
        auto drafts = rig.store.load().pullRequestDrafts;
        auto stored = drafts.find(rig.repository.path + "#feature");
        // A draft is expected after a failed call too, holding the template set above with an
        // empty title and body. The check also guards the use of the iterator below.
        ASSERT_NE(stored, drafts.end());
        EXPECT_EQ(stored->second.title, test.title);
        EXPECT_EQ(stored->second.body, test.body);
        EXPECT_EQ(stored->second.template_, test.template_);
    }
}

TEST(PullRequestsDescribe, WithoutReplacingOnlyBlankFieldsAreFilledButTheTemplateIsCompletedAnyway) {
    struct Case {
        const char* name;
        std::string title, body; // typed before
        bool replacing;
        std::string expectedTitle, expectedBody;
    };
    // Whether to fill is decided for each field by itself: a title of whitespace is replaced by
    // "Add one" while "My body" next to it stays.
    const std::vector<Case> cases{
        {"typed title kept, blank body filled", "Mine", "", false, "Mine", "Why one."},
        {"whitespace title counts as blank", " \n\t", "My body", false, "Add one", "My body"},
        {"replacing overwrites both", "Mine", "My body", true, "Add one", "Why one."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        commit(rig, {"Add one\n\nWhy one."});
        auto model = rig.itemTab();
        model->setPrTitle(test.title);
        model->setPrBody(test.body);
        // Differs from the completed text only in its box, so the last check shows that the
        // template is replaced even when the call may not replace typed fields.
        model->setPrTemplate("## Edited by hand\n- [ ] tests");
        auto calls = std::make_shared<LanguageCalls>();
        calls->filled = "## Edited by hand\n- [x] tests";
        listen(*model, calls);

        EXPECT_TRUE(await(model->generateDescription(test.replacing)));

        EXPECT_EQ(model->prTitle(), test.expectedTitle);
        EXPECT_EQ(model->prBody(), test.expectedBody);
        EXPECT_EQ(model->prTemplate(), "## Edited by hand\n- [x] tests");
    }
}

TEST(PullRequestsDescribe, TheTemplateIsCompletedFromItsTrimmedTextAndKeptWhenNothingComesBack) {
    struct Case {
        const char* name;
        std::string template_;
        std::optional<std::string> filled;
        std::optional<std::string> asked; // the template text the completion was asked with
        std::string expected;
    };
    // "Invented" is ready in the blank case, so a template that stays blank proves that nothing
    // was asked. An empty answer keeps the text with its outer blank lines, while a real answer
    // replaces them along with the rest.
    const std::vector<Case> cases{
        {"blank template not sent", " \n\t\n", "Invented", std::nullopt, " \n\t\n"},
        {"completion answers nothing", "\n\n## Checks\n- [ ] a\n\n", std::nullopt, "## Checks\n- [ ] a",
         "\n\n## Checks\n- [ ] a\n\n"},
        {"completion replaces the whole part", "\n## Checks\n- [ ] a\n", "## Checks\n- [x] a",
         "## Checks\n- [ ] a", "## Checks\n- [x] a"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        commit(rig, {"Add one"});
        auto model = rig.itemTab();
        model->setPrTemplate(test.template_);
        auto calls = std::make_shared<LanguageCalls>();
        calls->filled = test.filled;
        listen(*model, calls);

        // True in all three cases, since the result depends on the description and not on whether
        // the template was completed.
        EXPECT_TRUE(await(model->generateDescription(true)));

        EXPECT_EQ(model->prTitle(), "Add one");
        EXPECT_EQ(model->prTemplate(), test.expected);
        if (test.asked) {
            ASSERT_EQ(calls->templateAsks.size(), 1u);
            EXPECT_EQ(calls->templateAsks.front().second, *test.asked);
        } else {
            EXPECT_TRUE(calls->templateAsks.empty());
        }
        EXPECT_TRUE(rig.messages().empty());
    }
}

TEST(PullRequestsDescribe, WithoutAWorktreeItemNothingIsReadReportedOrChanged) {
    Rig rig;
    // With a commit in place, the refusal below can only come from the missing item and not from a
    // lack of commits.
    commit(rig, {"Add one"});
    auto model = rig.tab(); // the main window lists no item for it
    model->setPrTitle("Mine");
    bool read = false;
    // The replaced operation would deliver a usable commit and sets the flag, so any attempt to
    // read the commits shows.
    model->modifyOperations([&](PullRequestsOperations& operations) {
        operations.fetchCommitMessages =
            [&](Worktree, std::optional<std::string>) -> QCoro::Task<std::vector<std::string>> {
            read = true;
            co_return std::vector<std::string>{"Add one"};
        };
    });

    EXPECT_FALSE(await(model->generateDescription(true)));

    EXPECT_FALSE(read);
    EXPECT_EQ(model->prTitle(), "Mine");
    EXPECT_TRUE(rig.messages().empty());
}

TEST(PullRequestsDescribe, WithoutAListedBranchTheWorktreesCommitsAboveOriginAreDescribedUnderItsBranch) {
    Rig rig;
    // Two commits are needed here: with one the model would not be asked, and there would be no
    // ask to read the branch name from.
    commit(rig, {"Add one", "Add two"});
    auto model = rig.tab(std::nullopt, "main", {rig.featureItem()});
    // The premise of the test. If a branch were listed, the name checked below could come from
    // there instead of the worktree.
    ASSERT_EQ(model->listedBranch(), std::nullopt);
    auto calls = std::make_shared<LanguageCalls>();
    calls->description = Description{"Spin widgets", "- Both"};
    listen(*model, calls);

    EXPECT_TRUE(await(model->generateDescription(true)));

    ASSERT_EQ(calls->descriptionAsks.size(), 1u);
    EXPECT_EQ(calls->descriptionAsks.front().first, (std::vector<std::string>{"Add one", "Add two"}));
    EXPECT_EQ(calls->descriptionAsks.front().second, "feature");
    EXPECT_EQ(model->prTitle(), "Spin widgets");
}

} // namespace
} // namespace corvanta::testing
