/*
 * Follows an edit of an existing pull request from beginEditing through typing to saveEdits or
 * cancelEditing, and checks resetToCommits on the composer. Beginning copies the selected pull
 * request into the composer and splits off the part that starts at the repository template's
 * heading; saving joins the parts and runs gh with the body in a file. An edit belongs to the
 * selected number, so it counts as open only while that pull request is selected. A successful
 * save or a cancel ends it and blanks the composer, while a refused save leaves everything as
 * typed.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

#include <algorithm>

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;
const std::string repositoryTemplate = "## Checks\n- [ ] tests\n";

std::vector<std::string> editWords(const std::string& title) {
    return {"pr", "edit", "7", "--title", title, "--body-file", "*"};
}

// Finds the first edit among the recorded runs, which may include other gh commands. The size
// check comes first because the next tests index two words; nullopt means that no edit was sent.
std::optional<GhStandIn::Run> editRun(const Rig& rig) {
    for (const auto& run : rig.gh.runs())
        if (run.arguments.size() > 1 && run.arguments[0] == "pr" && run.arguments[1] == "edit")
            return run;
    return std::nullopt;
}

bool hasMessage(const Rig& rig, const std::string& part) {
    auto messages = rig.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(part) != std::string::npos; });
}

PullRequestSummary withBody(PullRequestSummary summary, std::optional<std::string> body) {
    summary.body = std::move(body);
    return summary;
}

// The selected pull request is also row 1 of the list, behind number 6, so a test can see whether
// a save updates the right row.
std::shared_ptr<PullRequestsModel> editingTab(Rig& rig, const PullRequestSummary& selected,
                                              bool hasTemplate = true) {
    auto model = rig.itemTab();
    model->setHasTemplate(hasTemplate);
    model->setOriginalTemplate(repositoryTemplate);
    model->setSummaries({listed(6), selected});
    model->setSelected(selected);
    return model;
}

// The split goes by the heading "## Checks" and not by the whole template, since the body has
// "[x]" where the template has "[ ]". Saving puts the parts back with one blank line between them.
TEST(PullRequestsEditing, AnEditSplitsTheTemplateOffAndSavingJoinsItOnAgain) {
    Rig rig;
    rig.gh.answer(editWords("New title"), "");
    auto model = editingTab(rig, withBody(listed(7), "Mine\n\n## Checks\n- [x] tests"));

    model->beginEditing();
    EXPECT_TRUE(model->isEditing());
    EXPECT_TRUE(model->editingSplitsTemplate());
    EXPECT_EQ(model->prTitle(), "Change 7");
    EXPECT_EQ(model->prBody(), "Mine");
    EXPECT_EQ(model->prTemplate(), "## Checks\n- [x] tests");

    model->setPrTitle("\tNew title ");
    model->setPrBody("Mine, edited");
    EXPECT_TRUE(await(model->saveEdits()));

    auto run = editRun(rig);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->body, "Mine, edited\n\n## Checks\n- [x] tests");
    // Mode 600 lets just the owner read and write the file that carries the body.
    EXPECT_EQ(run->mode, "600");
    // The row and the selection show the new text before any refetch.
    EXPECT_EQ(model->selected()->title, "New title");
    EXPECT_EQ(model->selected()->body, "Mine, edited\n\n## Checks\n- [x] tests");
    EXPECT_EQ(model->summaries()[1].title, "New title");
    EXPECT_EQ(model->summaries()[0].title, "Change 6");
    // The shared cache must change too, or another reader of it would still get the old title.
    EXPECT_EQ(rig.pullRequests().cachedSummary(rig.repository.path, 7)->title, "New title");
    EXPECT_TRUE(hasMessage(rig, "edited `#7`"));
    EXPECT_FALSE(model->isEditing());
    EXPECT_FALSE(model->editingNumber());
    EXPECT_FALSE(model->isOpening());
    EXPECT_EQ(model->prBody(), "");
}

// A closed or merged pull request does not start an edit and leaves the composer empty. The
// template is split off when its heading is found: "## Checked" does not match "## Checks", so the
// whole text stays in the body. CRLF line ends do not hinder the match, and the template part
// keeps them.
TEST(PullRequestsEditing, BeginningAnEditFillsTheFieldsFromTheSelectedPullRequest) {
    struct Case {
        const char* name;
        std::string state;
        std::optional<std::string> body;
        bool hasTemplate;
        bool editing, splits;
        std::string prBody, prTemplate;
    };
    const std::vector<Case> cases{
        {"closed", "CLOSED", "Mine", true, false, false, "", ""},
        {"merged", "MERGED", "Mine", true, false, false, "", ""},
        {"template heading edited away", "OPEN", "Mine\n\n## Checked\n- a", true, true, false,
         "Mine\n\n## Checked\n- a", ""},
        {"no template in the repository", "OPEN", "Mine\n\n## Checks\n- a", false, true, false,
         "Mine\n\n## Checks\n- a", ""},
        {"no body", "OPEN", std::nullopt, true, true, false, "", ""},
        {"CRLF body from GitHub", "OPEN", "Mine\r\n\r\n## Checks\r\n- [ ] tests", true, true, true, "Mine",
         "## Checks\r\n- [ ] tests"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        auto model = editingTab(rig, withBody(listed(7, test.state), test.body), test.hasTemplate);
        model->beginEditing();
        EXPECT_EQ(model->isEditing(), test.editing);
        EXPECT_EQ(model->editingSplitsTemplate(), test.splits);
        EXPECT_EQ(model->prBody(), test.prBody);
        EXPECT_EQ(model->prTemplate(), test.prTemplate);
    }
}

// The two refusals differ: a moved selection fails silently, since no edit is showing, while a
// blank title logs a message. Neither runs gh.
TEST(PullRequestsEditing, SavingIsRefusedWhenTheSelectionMovedOrTheTitleIsBlank) {
    Rig rig;
    auto model = editingTab(rig, withBody(listed(7), "Mine"));
    model->beginEditing();
    model->setSelected(listed(6));
    EXPECT_FALSE(model->isEditing());
    EXPECT_FALSE(await(model->saveEdits()));
    EXPECT_TRUE(rig.messages().empty());

    // Selecting 7 again resumes the edit without another beginEditing, so moving away had merely
    // suspended it.
    model->setSelected(withBody(listed(7), "Mine"));
    model->setPrTitle(" \t ");
    EXPECT_FALSE(await(model->saveEdits()));
    EXPECT_TRUE(hasMessage(rig, "the pull request needs a title"));
    EXPECT_FALSE(editRun(rig));
    EXPECT_TRUE(model->isEditing());
}

TEST(PullRequestsEditing, AFailedSaveKeepsTheEditOpen) {
    Rig rig;
    // Exit status 1 with an error text stands for a refusal by GitHub. The title is sent even
    // though it did not change.
    rig.gh.answer(editWords("Change 7"), "", 1, "edit refused\n");
    auto model = editingTab(rig, withBody(listed(7), "Mine"), false);
    model->beginEditing();
    model->setPrBody("Edited");

    EXPECT_FALSE(await(model->saveEdits()));

    EXPECT_TRUE(hasMessage(rig, "edit refused"));
    EXPECT_TRUE(model->isEditing());
    EXPECT_EQ(model->prBody(), "Edited");
    // The busy flag must drop after a failure as well, or the model would still look as if it were
    // saving.
    EXPECT_FALSE(model->isOpening());
    EXPECT_EQ(model->selected()->body, "Mine");
}

// The body travels in a file, so neither its length nor quotes, "$(...)", CRLF or non-ASCII
// letters may alter it. The comparison is byte for byte.
TEST(PullRequestsEditing, ABodyOverTwoHundredKilobytesIsSavedIntact) {
    Rig rig;
    rig.gh.answer(editWords("Change 7"), "");
    auto model = editingTab(rig, withBody(listed(7), "Mine"), false);
    model->beginEditing();
    std::string body;
    while (body.size() < 210'000)
        body += "line with 'quotes', \"doubles\", $(no shell) and ünïcode\r\n";
    model->setPrBody(body);

    EXPECT_TRUE(await(model->saveEdits()));

    auto run = editRun(rig);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->body, body);
}

TEST(PullRequestsEditing, CancellingRemovesTheEditsDraftAndEndsTheEdit) {
    Rig rig;
    auto model = editingTab(rig, withBody(listed(7), "Mine"));
    model->beginEditing();
    model->setPrBody("Typed");
    model->cancelEditing();

    EXPECT_FALSE(model->isEditing());
    EXPECT_EQ(model->prBody(), "");
    // Typing queued a write before the cancel queued the removal; both must be through before the
    // record's absence means anything.
    rig.drafts->finish();
    EXPECT_EQ(rig.store.load().pullRequestDrafts.count(rig.repository.path + "#feature#7"), 0u);
}

// The first commit's subject becomes the title and the later ones become list items: "Add one" and
// "Add two" give the title "Add one" and the body "- Add two". Without commits both fields end up
// empty, so typed text goes even then. The stored draft follows the reset.
TEST(PullRequestsEditing, ResettingToTheCommitsReplacesTypedTextAndKeepsTheTemplate) {
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::string title, body;
    };
    const std::vector<Case> cases{
        {"two commits", {"Add one\n\nWhy.", "Add two"}, "Add one", "- Add two"},
        {"no commits", {}, "", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        auto model = rig.itemTab();
        model->modifyOperations([&](PullRequestsOperations& operations) {
            // Captured by value, because the model keeps this function and calls it after the
            // statement has ended.
            operations.fetchCommitMessages = [messages = test.messages](Worktree, std::optional<std::string>)
                -> QCoro::Task<std::vector<std::string>> { co_return messages; };
        });
        model->setPrTitle("Typed");
        model->setPrBody("Typed body");
        model->setPrTemplate("## Mine");

        await(model->resetToCommits());

        EXPECT_EQ(model->prTitle(), test.title);
        EXPECT_EQ(model->prBody(), test.body);
        EXPECT_EQ(model->prTemplate(), "## Mine");
        rig.drafts->finish();
        auto stored = rig.store.load().pullRequestDrafts.at(rig.repository.path + "#feature");
        EXPECT_EQ(stored.title, test.title);
        EXPECT_EQ(stored.body, test.body);
    }
}

} // namespace
} // namespace corvanta::testing
