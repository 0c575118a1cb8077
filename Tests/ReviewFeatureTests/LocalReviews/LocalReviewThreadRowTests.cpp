// A local-review finding as a conversation row: what it offers for the local review's state, and its
// edit action opening the finding's file in the built-in editor of the reviewed worktree.

#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewThreadRow.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The path is fixed to src/a.c, the file the tests below commit and edit, so a finding made here
// points into their worktree. The body is derived from the id to tell findings apart.
ReviewThread finding(const std::string& id, std::optional<std::int64_t> line, bool resolved = false) {
    return ReviewThread::make(id, "src/a.c", line, resolved,
                              {ReviewThreadComment::make("Codex", id + " body")});
}

// Stands in for storage: load, save and setResolved capture the same shared pointer, so copies of
// the operations still see one review, and what save writes is what the next load returns.
LocalReviewModel::Operations stored(std::optional<LocalReview> review) {
    LocalReviewModel::Operations made;
    auto held = std::make_shared<std::optional<LocalReview>>(std::move(review));
    made.load = [held] { return *held; };
    made.reviewer = [] { return AgentKind::claudeCode; };
    made.defaultInstructions = [] { return std::string(); };
    made.run = [](const std::vector<DiffFile>&, const std::string&, AgentKind, const std::string&) {
        return LocalReview();
    };
    made.revision = [] { return std::string("rev"); };
    made.save = [held](const LocalReview& saved) { *held = saved; };
    // Ignores its arguments and hands back the held review as it is, so resolving through these
    // operations changes no finding.
    made.setResolved = [held](const std::optional<std::string>&, const std::string&, bool) { return *held; };
    return made;
}

TEST(LocalReviewThreadRow, OffersWhatTheLocalReviewAllows) {
    GitSandbox sandbox;
    const std::string path = sandbox.makeRepository("app").path;
    ReviewRig rig;
    auto diff = rig.model(path);
    struct Case {
        const char* name;
        std::optional<LocalReview> review;
        bool outdated;
        std::optional<AgentKind> reviewer;
        bool allowsFix;
    };
    const auto current = LocalReview(AgentKind::codexCLI, "snapshot", "rev", {finding("F1", 3)});
    const std::vector<Case> cases{
        {"no stored review: no local marks, no fix", std::nullopt, false, std::nullopt, false},
        {"a current review", current, false, AgentKind::codexCLI, true},
        {"an outdated review: fix shown but disabled", current, true, AgentKind::codexCLI, false},
        {"every finding resolved",
         LocalReview(AgentKind::claudeCode, "snapshot", "rev", {finding("F1", 3, true)}), false,
         AgentKind::claudeCode, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalReviewModel model(stored(c.review));
        // The stored fingerprint is the plain word "snapshot", which the fingerprint of this file
        // list does not match, so the update turns the review outdated. The other cases skip it
        // and the review still counts as current.
        if (c.outdated)
            model.update({DiffFile("other.c", {})});
        // The row is given an open F1 in every case, even where the stored F1 is resolved. The
        // refused fix in that case therefore comes from the stored review, not from the thread
        // handed to the row.
        LocalReviewThreadRow row(model, *diff, finding("F1", 3), false, nullptr, {});
        const auto inputs = row.inputs();
        // With no stored review this must be empty although the operations name claudeCode as
        // reviewer: the mark tells who made the review, not who would make the next one.
        EXPECT_EQ(inputs.localReviewer, c.reviewer);
        EXPECT_EQ(inputs.allowsFix, c.allowsFix);
        EXPECT_TRUE(inputs.allowsActions);
        EXPECT_FALSE(inputs.isPendingResolution);
        EXPECT_FALSE(inputs.onToggleResolveOnPush);
        EXPECT_FALSE(inputs.showsCodeContext);
        EXPECT_EQ(row.row()->inputs().allowsFix, c.allowsFix) << "the drawn row follows";
    }
}

TEST(LocalReviewThreadRow, EditOpensTheFindingsFileAtItsLineInTheReviewedWorktree) {
    GitSandbox sandbox;
    const std::string path = sandbox.makeRepository("app").path;
    sandbox.commitFile(path, "src/a.c", "int a;\n", "Add a");
    ReviewRig rig;
    auto diff = rig.model(path);
    LocalReviewModel model(stored(LocalReview(AgentKind::codexCLI, "snapshot", "rev", {finding("F1", 3)})));
    // The opener writes into the rig's defaults, the same store the expectations below read the
    // editor's file, line and worktree from.
    FileOpener opener(rig.defaults, DesktopActions{[] { return false; }, {}, {}});
    struct Case {
        std::optional<std::int64_t> line;
        std::int64_t stored;
    };
    // A finding without a line is stored as 0. Both rounds share one defaults store, so the 3 left
    // by the first would fail the second if the line were not replaced.
    for (const auto& c : {Case{3, 3}, Case{std::nullopt, 0}}) {
        LocalReviewThreadRow row(model, *diff, finding("F1", c.line), true, &opener, {});
        // Calling an empty std::function throws, so the test stops here when the row offers no
        // edit.
        ASSERT_TRUE(row.inputs().onEdit);
        row.inputs().onEdit();
        EXPECT_EQ(rig.defaults.string("editorFilePath"), "src/a.c");
        EXPECT_EQ(rig.defaults.integer("editorFileLine"), c.stored);
        EXPECT_EQ(rig.defaults.string("editorFileWorktree"), path);
    }
}

TEST(LocalReviewThreadRow, MakeFixPreparesAgainstTheReloadedDiffAndOpensThePromptOnlyWhenOneIsMade) {
    for (bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "the code changed after the review" : "the reviewed code");
        GitSandbox sandbox;
        const std::string path = sandbox.makeRepository("app").path;
        sandbox.commitFile(path, "src/a.c", "int a;\n", "Add a");
        writeFile(path + "/src/a.c", "int a;\nint b;\n");
        ReviewRig rig;
        auto diff = rig.model(path);
        diff->setScope(ReviewScope::uncommitted);
        await(diff->reload());
        // Taken from the loaded diff, so the stored review matches the code as it stands at this
        // moment.
        const auto snapshot = LocalReviewInput::fingerprint(LocalReviewInput::snapshot(diff->files()));
        LocalReviewModel model(stored(LocalReview(AgentKind::codexCLI, snapshot, "rev", {finding("F1", 2)})));
        // Written after the fingerprint and after the reload: the diff model still holds the old
        // text, and only reading it again can reveal the change.
        if (changedMeanwhile)
            writeFile(path + "/src/a.c", "int a;\nint c;\n");
        LocalReviewThreadRow row(model, *diff, finding("F1", 2), false, nullptr, {});
        ASSERT_TRUE(row.inputs().onMakeFix);
        await(row.inputs().onMakeFix());
        EXPECT_EQ(model.showsPrompt(), !changedMeanwhile);
        EXPECT_EQ(model.prompt().empty(), changedMeanwhile);
        EXPECT_EQ(model.isOutdated(), changedMeanwhile) << "the diff was read again first";
    }
}

} // namespace
