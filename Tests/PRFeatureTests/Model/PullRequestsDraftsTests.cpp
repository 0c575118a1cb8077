/*
 * Checks how the model keeps the pull request composer across typing, restarts and a switch to
 * editing. Setters on the model hand the composer to the rig's draft writer, which stores it under
 * the key from draftKey; loadDraft and reload bring it back, and clearDraft removes it. The writer
 * may lag behind the setters, so finish has to come before a written draft is looked for in the
 * store. While the loading flag is set, setters change the fields without storing them, which lets
 * a test give the composer contents that differ from its record.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

#include <fstream>

namespace corvanta::testing {
namespace {

// Waits for the writer first, since a draft still pending would not be in the loaded record. A
// missing key gives nullopt, which tells a removed draft from one with empty fields.
std::optional<PullRequestFormDraft> storedDraft(const PullRequestsRig& rig, const std::string& key) {
    rig.drafts->finish();
    auto record = rig.store.load();
    auto found = record.pullRequestDrafts.find(key);
    if (found == record.pullRequestDrafts.end())
        return std::nullopt;
    return found->second;
}

// Writes the record past the model and its writer, so the composer does not notice the change
// until loadDraft.
void storeDraft(const PullRequestsRig& rig, const std::string& key, PullRequestFormDraft draft) {
    rig.store.updatePersisting(
        [&](AppMetadata& record) { record.pullRequestDrafts[key] = std::move(draft); });
}

// Gathers the five composer fields in the member order of PullRequestFormDraft, so one comparison
// covers them all.
PullRequestFormDraft composer(const PullRequestsModel& model) {
    return {model.prTitle(), model.prBody(), model.prTemplate(), model.prLabels(), model.prIsDraft()};
}

// Trailing slashes are dropped, then the whole last segment must be a decimal integer with at most
// one sign. So "pull/42//" gives 42 and "pull/+42" gives 42, while "pull/42x" and "pull/+-3" give
// nothing instead of a partial number.
TEST(PullRequestsDrafts, TheNumberAtTheEndOfAnAddress) {
    struct Case {
        std::string address;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {"https://github.com/acme/widgets/pull/42", 42},
        {"https://github.com/acme/widgets/pull/42/", 42},
        {"https://github.com/acme/widgets/pull/42//", 42},
        {"42", 42},
        {"pull/+42", 42},
        {"pull/-3", -3},
        {"pull/9223372036854775807", 9223372036854775807},
        {"pull/9223372036854775808", std::nullopt}, // beyond the integer's range
        {"https://github.com/acme/widgets/pull/new", std::nullopt},
        {"pull/42x", std::nullopt},
        {"pull/4 2", std::nullopt},
        {"pull/+", std::nullopt},
        {"pull/+-3", std::nullopt},
        {"pull/ 42", std::nullopt},
        {"pull/0x2A", std::nullopt},
        {"", std::nullopt},
        {"///", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.address);
        EXPECT_EQ(PullRequestsModel::number(test.address), test.expected);
    }
}

// The key is the repository path, "#" and the branch, then "#" and the number during an edit. A
// branch selected in the stack replaces the tab's own: "feature" with "lower" selected and 7
// edited gives path#lower#7. Without a branch there is no key.
TEST(PullRequestsDrafts, TheKeyNamesTheListedBranchAndTheEditedPullRequest) {
    PullRequestsTabRig rig;
    auto path = rig.repository.path;
    struct Case {
        const char* name;
        std::optional<std::string> branch;
        std::optional<std::string> stackBranch;
        std::optional<std::int64_t> editing;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"no listed branch", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"the tab's branch", "feature", std::nullopt, std::nullopt, path + "#feature"},
        {"an edit of 12", "feature", std::nullopt, 12, path + "#feature#12"},
        {"another branch of the stack", "feature", "lower", std::nullopt, path + "#lower"},
        {"an edit on that branch", "feature", "lower", 7, path + "#lower#7"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = rig.tab(test.branch);
        model->modifyStacking([&](StackWork& work) { work.selected = test.stackBranch; });
        model->setEditingNumber(test.editing);
        EXPECT_EQ(model->draftKey(), test.expected);
    }
}

TEST(PullRequestsDrafts, EveryFieldTypedComesBackInANewModel) {
    PullRequestsTabRig rig;
    // The reload below lists the branch's pull requests; an empty answer leaves the composer in
    // use.
    rig.gh.answer(PullRequestsTabRig::branchListing("feature"), PullRequestsTabRig::restAnswer({}));
    PullRequestFormDraft typed{
        "Add widgets", "Because widgets.", "## Checklist\n- [x] Tested", {"bug", "ui"}, true};
    {
        auto model = rig.itemTab();
        model->setPrTitle(typed.title);
        model->setPrBody(typed.body);
        model->setPrTemplate(typed.template_);
        model->setPrLabels(typed.labels);
        model->setPrIsDraft(typed.isDraft);
    }

    // What a restart reads is on disk once the writer is done, and a model built afresh restores it.
    rig.drafts->finish();
    // Reads the file itself, as load could answer from memory and hide a write that never reached
    // the disk.
    EXPECT_EQ(rig.store.loadFromDisk().pullRequestDrafts.at(rig.repository.path + "#feature"), typed);
    auto model = rig.itemTab();
    // Building the model restores nothing; the fields are blank until the reload.
    EXPECT_EQ(composer(*model), PullRequestFormDraft{});
    await(model->reload(false, true));

    EXPECT_EQ(composer(*model), typed);
}

// A read through the writer must prefer a pending change to the stored one, and this holds for a
// pending removal as well as for a pending write.
TEST(PullRequestsDrafts, TheDiskHoldsTheLastKeystrokeAndReadsSeeUnwrittenChanges) {
    PullRequestsTabRig rig;
    auto key = rig.repository.path + "#feature";
    auto model = rig.tab();
    std::string title;
    for (char typed : std::string("Add widgets to the shelf")) {
        title += typed;
        model->setPrTitle(title);
        // Whatever the writer has done so far, a restore sees the composer as typed.
        EXPECT_EQ(rig.drafts->draft(key)->title, title);
    }
    // The removal may still be waiting behind earlier titles, yet a read must already report no
    // draft.
    model->clearDraft();
    EXPECT_EQ(rig.drafts->draft(key), std::nullopt);
    model->setPrBody("Body");

    rig.drafts->finish();
    // The title is empty because clearDraft blanked it; an earlier title here would mean that a
    // superseded write landed after the removal.
    EXPECT_EQ(rig.store.loadFromDisk().pullRequestDrafts.at(key),
              (PullRequestFormDraft{"", "Body", "", {}, false}));
}

// Nothing calls finish here, so the writer's destructor has to flush. Of the twenty drafts for the
// same key the last one, "Title 19", must be what the disk holds.
TEST(PullRequestsDrafts, AWriterGoingAwayWritesWhatIsPending) {
    PullRequestsTabRig rig;
    auto key = rig.repository.path + "#feature";
    {
        // A writer of its own, so that the end of this block destroys it while the rig and its
        // store live on.
        PullRequestDraftWriter writer(rig.store);
        for (int count = 0; count < 20; ++count)
            writer.write(key, PullRequestFormDraft{"Title " + std::to_string(count), "", "", {}, false});
    }
    EXPECT_EQ(rig.store.loadFromDisk().pullRequestDrafts.at(key).title, "Title 19");
}

// Setting the editing number changes the key from path#feature to path#feature#12, so later typing
// goes to a second record and the first keeps its title.
TEST(PullRequestsDrafts, AnEditIsStoredApartFromTheNewPullRequestOfItsBranch) {
    PullRequestsTabRig rig;
    auto model = rig.tab();
    model->setPrTitle("New pull request");
    model->setEditingNumber(12);
    model->setPrTitle("Edited title");

    auto created = storedDraft(rig, rig.repository.path + "#feature");
    auto edited = storedDraft(rig, rig.repository.path + "#feature#12");
    ASSERT_TRUE(created && edited);
    EXPECT_EQ(created->title, "New pull request");
    EXPECT_EQ(edited->title, "Edited title");

    // Restoring during the edit reads the edit's record only.
    model->setLoadingDraft(true);
    // Blanks the field without storing the blank, so the edit's record still holds "Edited title"
    // for loadDraft to restore.
    model->setPrTitle("");
    model->setLoadingDraft(false);
    // Gives the other record a body. If loadDraft read the wrong key, this text would show up in
    // the blank body field.
    storeDraft(rig, rig.repository.path + "#feature", {"Other", "Body of the new one", "", {}, false});
    model->loadDraft();
    EXPECT_EQ(model->prTitle(), "Edited title");
    EXPECT_EQ(model->prBody(), "");
}

// The merge goes field by field. Typed text and labels win over stored ones, a blank field takes
// the stored value, and a stored draft flag of true wins over false in the composer.
TEST(PullRequestsDrafts, RestoringFillsOnlyBlankFieldsAndStoresTheMergedComposer) {
    PullRequestsTabRig rig;
    auto key = rig.repository.path + "#feature";
    storeDraft(rig, key, {"Stored title", "Stored body", "Stored template", {"stored"}, true});
    auto model = rig.tab();
    model->setLoadingDraft(true);
    // Whitespace alone counts as blank, so the stored title replaces it.
    model->setPrTitle("  \n");
    model->setPrBody("Typed body");
    model->setPrLabels({"typed"});
    model->setPrIsDraft(false);
    model->setLoadingDraft(false);

    model->loadDraft();

    PullRequestFormDraft merged{"Stored title", "Typed body", "Stored template", {"typed"}, true};
    EXPECT_EQ(composer(*model), merged);
    // The setters ran under the loading flag and stored nothing, so the merged record can only
    // come from loadDraft itself.
    EXPECT_EQ(storedDraft(rig, key), merged);
    // A flag left set would keep later typing from being stored.
    EXPECT_FALSE(model->loadingDraft());
}

// Without a branch there is no key, so storing, restoring and clearing all do nothing. Even
// clearDraft leaves "Typed" in the title, although it blanks the texts when a key exists.
TEST(PullRequestsDrafts, NothingIsStoredOrRestoredWithoutAListedBranch) {
    PullRequestsTabRig rig;
    auto model = rig.tab(std::nullopt);
    model->setCurrentBranch(std::nullopt);
    model->setPrTitle("Typed");
    model->loadDraft();
    model->clearDraft();
    EXPECT_TRUE(rig.store.load().pullRequestDrafts.empty());
    EXPECT_EQ(model->prTitle(), "Typed");
}

// Labels and the draft flag survive in the composer but not in the store, so the record stays
// absent until the next change.
TEST(PullRequestsDrafts, ClearingRemovesTheRecordAndEmptiesTheTextsButKeepsLabelsAndTheDraftFlag) {
    PullRequestsTabRig rig;
    auto key = rig.repository.path + "#feature";
    auto model = rig.tab();
    model->setPrTitle("Title");
    model->setPrBody("Body");
    model->setPrTemplate("Template");
    model->setPrLabels({"bug"});
    model->setPrIsDraft(true);

    model->clearDraft();

    EXPECT_EQ(composer(*model), (PullRequestFormDraft{"", "", "", {"bug"}, true}));
    EXPECT_EQ(storedDraft(rig, key), std::nullopt);
    // One typed field stores the whole composer, which brings the kept label and flag back into
    // the new record.
    model->setPrBody("Again");
    EXPECT_EQ(storedDraft(rig, key), (PullRequestFormDraft{"", "Again", "", {"bug"}, true}));
}

// A failed decode must count as no draft: loadDraft neither throws nor blanks what was typed.
TEST(PullRequestsDrafts, AnUnreadableStoredDraftLeavesTheComposerAlone) {
    PullRequestsTabRig rig;
    auto key = rig.repository.path + "#feature";
    // A draft whose title is not text: the state document does not decode.
    std::filesystem::create_directories(std::filesystem::path(rig.paths.metadataFile).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the model reads it.
    std::ofstream(rig.paths.metadataFile)
        << R"({"pullRequestDrafts":{")" << key << R"(":{"title":7,"body":"b","template":""}}})";
    auto model = rig.tab();
    model->setLoadingDraft(true);
    model->setPrBody("Typed");
    model->setLoadingDraft(false);

    model->loadDraft();

    EXPECT_EQ(composer(*model), (PullRequestFormDraft{"", "Typed", "", {}, false}));
}

// The form is needed in the worktree scope, with a worktree item, after the first listing, and
// with no open pull request on the listed branch. A merged 3 alone still needs it, a merged 3
// beside an open 5 does not, and an open 4 of branch "other" does not count.
TEST(PullRequestsDrafts, TheComposerIsNeededWhileTheListedBranchHasNoOpenPullRequest) {
    struct Case {
        const char* name;
        PullRequestScope scope;
        bool hasItem;
        bool loaded;
        std::vector<PullRequestSummary> summaries;
        bool expected;
    };
    const std::vector<Case> cases{
        {"nothing listed", PullRequestScope::worktree, true, true, {}, true},
        {"only a merged one", PullRequestScope::worktree, true, true, {listed(3, "MERGED")}, true},
        {"an open one of another branch",
         PullRequestScope::worktree,
         true,
         true,
         {listed(4, "OPEN", "other")},
         true},
        {"an open one", PullRequestScope::worktree, true, true, {listed(3, "MERGED"), listed(5)}, false},
        {"before the first listing", PullRequestScope::worktree, true, false, {}, false},
        {"no worktree item", PullRequestScope::worktree, false, true, {}, false},
        {"mine", PullRequestScope::mine, true, true, {}, false},
        {"open", PullRequestScope::open, true, true, {}, false},
    };
    PullRequestsTabRig rig;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = test.hasItem ? rig.itemTab() : rig.tab();
        model->setScope(test.scope);
        model->setHasLoaded(test.loaded);
        model->setSummaries(test.summaries);
        EXPECT_EQ(model->needsCreateForm(), test.expected);
    }
}

// Both texts are compared after trimming their ends, so changes inside count: ticking "[ ]" to
// "[x]" is an edit. Without a template the answer is false, even though both texts are empty and
// equal.
TEST(PullRequestsDrafts, TheTemplateCountsAsUneditedUpToSurroundingWhitespace) {
    struct Case {
        const char* name;
        bool hasTemplate;
        std::string original, current;
        bool expected;
    };
    const std::vector<Case> cases{
        {"as loaded", true, "## Summary\n", "## Summary\n", true},
        {"a trailing line break less", true, "## Summary\n", "## Summary", true},
        {"indented and padded", true, "## Summary", "\n  ## Summary \n\n", true},
        {"edited", true, "## Summary\n- [ ] Tested", "## Summary\n- [x] Tested", false},
        {"no template", false, "", "", false},
    };
    PullRequestsTabRig rig;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = rig.tab();
        model->setHasTemplate(test.hasTemplate);
        model->setOriginalTemplate(test.original);
        // The cases share a rig and a branch, so the flag keeps one case's template out of the
        // record that the next would use.
        model->setLoadingDraft(true);
        model->setPrTemplate(test.current);
        model->setLoadingDraft(false);
        EXPECT_EQ(model->templateUnedited(), test.expected);
    }
}

} // namespace
} // namespace corvanta::testing
