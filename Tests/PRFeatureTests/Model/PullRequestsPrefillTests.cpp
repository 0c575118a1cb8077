/*
 * Checks how the pull request composer gets its title and body: from a commit message split in
 * two, from a description applied over typed text, and from the commits of a branch. The splitting
 * test calls a function of the model alone, while the others build a fresh rig and tab for each
 * case, set or leave the composer's fields and read them back. The apply test also loads the
 * stored draft, so it covers what persists as well as what shows. The last test holds the commit
 * read open, so that typing falls between its start and its end.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

namespace corvanta::testing {
namespace {

using Description = PullRequestsModel::Description;

// Calls finish() on the drafts before loading the record. A missing draft comes back as nullopt,
// which the caller can tell from a draft whose fields are empty.
std::optional<PullRequestFormDraft> storedDraft(const PullRequestsRig& rig, const std::string& key) {
    rig.drafts->finish();
    auto record = rig.store.load();
    auto found = record.pullRequestDrafts.find(key);
    if (found == record.pullRequestDrafts.end())
        return std::nullopt;
    return found->second;
}

TEST(PullRequestsPrefill, ACommitMessageSplitsIntoItsSubjectAndItsUnwrappedBody) {
    struct Case {
        const char* name;
        std::string message;
        Description expected;
    };
    // The subject ends at the first line break, so a message that opens with one has an empty
    // subject. In the body, a single break inside prose becomes a space and a blank line still
    // separates paragraphs, while list items and fenced lines keep their breaks.
    const std::vector<Case> cases{
        {"empty", "", {"", ""}},
        {"subject only", "Add widgets", {"Add widgets", ""}},
        {"subject kept as written", "  Add widgets  \n\nWhy.", {"  Add widgets  ", "Why."}},
        {"no subject", "\nOnly a body", {"", "Only a body"}},
        {"wrapped prose joined",
         "Add widgets\n\nThe widgets were\nwrapped at a width.\n\nSecond\nparagraph.\n",
         {"Add widgets", "The widgets were wrapped at a width.\n\nSecond paragraph."}},
        {"list items kept a line each", "Add widgets\n\n- one\n- two\n", {"Add widgets", "- one\n- two"}},
        {"fenced code kept", "Fix\n\n```\nlet a\nlet b\n```", {"Fix", "```\nlet a\nlet b\n```"}},
        {"surrounding blank lines trimmed", "Fix\n\n\n  \nBody\n\n\n", {"Fix", "Body"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(PullRequestsModel::description(test.message), test.expected);
    }
}

TEST(PullRequestsPrefill, ApplyFillsOnlyBlankFieldsUnlessReplacingAndStoresTheDraft) {
    struct Case {
        const char* name;
        std::string title, body; // in the composer before
        bool replacing;
        std::string expectedTitle, expectedBody;
    };
    const std::vector<Case> cases{
        {"both blank", "", "", false, "New", "Generated"},
        {"typed title stays", "Mine", "", false, "Mine", "Generated"},
        {"typed body stays", "", "My body", false, "New", "My body"},
        {"spaces and line breaks count as blank", " \n\t", "\n\n", false, "New", "Generated"},
        {"replacing overwrites typed text", "Mine", "My body", true, "New", "Generated"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PullRequestsTabRig rig;
        auto model = rig.tab();
        model->setPrTitle(test.title);
        model->setPrBody(test.body);

        model->apply(Description{"New", "Generated"}, test.replacing);

        EXPECT_EQ(model->prTitle(), test.expectedTitle);
        EXPECT_EQ(model->prBody(), test.expectedBody);
        // The key joins the repository path and the branch with "#".
        auto draft = storedDraft(rig, rig.repository.path + "#feature");
        // Stops the case on a missing draft, because the checks after it dereference the optional.
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->title, test.expectedTitle);
        EXPECT_EQ(draft->body, test.expectedBody);
    }
}

TEST(PullRequestsPrefill, TheBranchCommitsAboveOriginFillABlankComposer) {
    struct Case {
        const char* name;
        std::vector<std::string> messages; // committed on the branch, oldest first
        Description expected;
    };
    // A single commit gives its subject and its unwrapped body. With more, the oldest subject is
    // the title, each later subject becomes a list item and the bodies are dropped: "Add one" and
    // "Add two" give the title "Add one" and the body "- Add two".
    const std::vector<Case> cases{
        {"no commits", {}, {"", ""}},
        {"one commit",
         {"Add one\n\nThe first file, with a body\nwrapped at a width."},
         {"Add one", "The first file, with a body wrapped at a width."}},
        {"one subject alone", {"Add one"}, {"Add one", ""}},
        {"two commits", {"Add one\n\nWhy one.", "Add two\n\nWhy two."}, {"Add one", "- Add two"}},
        {"three commits", {"Add one", "Add two", "Add three"}, {"Add one", "- Add two\n- Add three"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PullRequestsTabRig rig;
        int file = 0;
        // The counter gives file1, file2 and so on, so each commit adds a path of its own. The
        // same content written twice to one path would leave git nothing to commit.
        for (const auto& message : test.messages)
            rig.sandbox.commitFile(rig.worktree, "file" + std::to_string(++file), "x\n", message);
        auto model = rig.itemTab();

        await(model->prefillFromSingleCommit(rig.featureWorktree()));

        EXPECT_EQ(model->prTitle(), test.expected.title);
        EXPECT_EQ(model->prBody(), test.expected.body);
    }
}

TEST(PullRequestsPrefill, AComposerHoldingTextIsNotPrefilled) {
    // Text in either field stops the whole prefill, so the untouched field must stay empty too.
    for (bool typedTitle : {true, false}) {
        SCOPED_TRACE(typedTitle ? "title typed" : "body typed");
        PullRequestsTabRig rig;
        rig.sandbox.commitFile(rig.worktree, "one", "1\n", "Add one\n\nBody.");
        auto model = rig.itemTab();
        if (typedTitle)
            model->setPrTitle("Mine");
        else
            model->setPrBody("Mine");

        await(model->prefillFromSingleCommit(rig.featureWorktree()));

        EXPECT_EQ(model->prTitle(), typedTitle ? "Mine" : "");
        EXPECT_EQ(model->prBody(), typedTitle ? "" : "Mine");
    }
}

TEST(PullRequestsPrefill, TextTypedWhileTheCommitsAreReadStays) {
    PullRequestsTabRig rig;
    auto model = rig.itemTab();
    Gate<std::vector<std::string>> messages;
    model->modifyOperations([&](PullRequestsOperations& operations) {
        // The replaced read waits on the gate, which keeps the prefill unfinished until the test
        // opens it.
        operations.fetchCommitMessages = [messages](Worktree, std::optional<std::string>) {
            return messages.wait();
        };
    });

    auto prefilling = model->prefillFromSingleCommit(rig.featureWorktree());
    // The composer was blank when the prefill began, so the commits are being read. Blankness
    // therefore has to be judged again, field by field, when they arrive: the typed title stays
    // and the body is still filled.
    model->setPrTitle("Typed meanwhile");
    messages.open({"Add one\n\nFrom the commit."});
    await(std::move(prefilling));

    EXPECT_EQ(model->prTitle(), "Typed meanwhile");
    EXPECT_EQ(model->prBody(), "From the commit.");
}

} // namespace
} // namespace corvanta::testing
