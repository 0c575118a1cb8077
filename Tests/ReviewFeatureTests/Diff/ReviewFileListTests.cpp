// The review file list on real repositories: where conversations are placed, which files are
// collapsed, the conversations header and closing block, following the find target, and a diff of
// thousands of files of which only the visible ones are built.

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "FeedbackFeature/Conversations/CopyReviewConversationsButton.h"
#include "ReviewFeature/Diff/ConversationPlacement.h"
#include "ReviewFeature/Diff/DiffFileHeader.h"
#include "ReviewFeature/Diff/DiffFileSection.h"
#include "ReviewFeature/Diff/FileCollapseCaret.h"
#include "ReviewFeature/Diff/ReviewFileListView.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewThreadRow.h"
#include "ReviewFeatureTests/Diff/FileViewRig.h"

#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using K = DiffLine::Kind;

// Lines count from 1, so the default 0 matches no line and leaves the text unchanged.
std::string numberedLines(int count, int changed1 = 0, int changed2 = 0) {
    std::string text;
    for (int line = 1; line <= count; ++line)
        text += (line == changed1 || line == changed2 ? "changed " : "line ") + std::to_string(line) + "\n";
    return text;
}

// The comment's text is made from the id, so a copied or displayed conversation can be traced back
// to its thread. Without a line, the conversation belongs to the file as a whole.
ReviewThread conversation(const std::string& id, const std::string& path, std::optional<std::int64_t> line,
                          bool resolved = false) {
    return ReviewThread::make(id, path, line, resolved, {ReviewThreadComment::make("ann", id + " says")});
}

// A stored local review held in memory.
LocalReviewModel::Operations storedReview(std::vector<ReviewThread> findings) {
    LocalReviewModel::Operations made;
    // The callbacks outlive this function and share one review through the pointer, so what save
    // writes is what load returns next.
    auto review = std::make_shared<std::optional<LocalReview>>(
        LocalReview(AgentKind::codexCLI, "snapshot", "rev", std::move(findings)));
    made.load = [review] { return *review; };
    made.reviewer = [] { return AgentKind::codexCLI; };
    made.defaultInstructions = [] { return std::string(); };
    // No agent is started: the arguments are ignored and an empty review comes back.
    made.run = [](const std::vector<DiffFile>&, const std::string&, AgentKind, const std::string&) {
        return LocalReview();
    };
    // The same revision the stored review carries.
    made.revision = [] { return std::string("rev"); };
    made.save = [review](const LocalReview& saved) { *review = saved; };
    // Returns the stored review unchanged, so resolving a finding has no effect here.
    made.setResolved = [review](const std::optional<std::string>&, const std::string&, bool) {
        return *review;
    };
    return made;
}

// A worktree whose "a.txt" has two hunks (around new lines 2 and 25 of 30) and whose "b.txt" has one.
struct ListedWorktree : ReviewedWorktree {
    RecordingAsker asker;
    std::unique_ptr<LocalReviewModel> local;
    std::unique_ptr<ObservableDefaults> observed = std::make_unique<ObservableDefaults>(rig.defaults);
    // Declared after the local model and the observed defaults it is given, and so destroyed
    // before them. The review model sits in the base class and outlives them all.
    std::unique_ptr<ReviewFileListView> list;
    // The overrides the list last reported through its callback, which stays empty until something
    // is toggled.
    ReviewFileListView::CollapseOverrides told;

    ListedWorktree() {
        sandbox.commitFile(path, "a.txt", numberedLines(30), "Add a");
        sandbox.commitFile(path, "b.txt", numberedLines(3), "Add b");
        writeFile(path + "/a.txt", numberedLines(30, 2, 25));
        writeFile(path + "/b.txt", numberedLines(3, 1));
        load(ReviewScope::uncommitted);
    }

    // Builds the local review and then the list over it, and settles the list so that callers can
    // read its sections straight away. Files and threads set on the model beforehand are part of
    // the first layout.
    void show(std::vector<ReviewThread> findings = {}, bool outdated = false, QSize size = {800, 600}) {
        local = std::make_unique<LocalReviewModel>(storedReview(std::move(findings)));
        // Without this call the findings count as current and are placed under their hunks.
        if (outdated)
            local->update(model->files()); // the stored snapshot is not this diff's
        ReviewFileListView::Collaborators collaborators;
        collaborators.defaults = &rig.defaults;
        collaborators.observed = observed.get();
        collaborators.asker = asker.asker();
        // The callback holds this object's address, so a worktree must stay where it was built.
        collaborators.onCollapseOverridesChanged = [this](const auto& overrides) { told = overrides; };
        list = std::make_unique<ReviewFileListView>(*model, local.get(), path, collaborators);
        list->resize(size);
        list->show();
        list->settle();
    }

    // The ids of the rows at a place of a file: "local:<id>" or "remote:<id>", with "+context" when the
    // row shows its code context.
    std::vector<std::string> rowsAt(const std::string& file, std::optional<std::size_t> hunk) const {
        // The file's section must already be built, because section() gives null for one that is
        // not. A null column is fine and means that there are no rows at that place.
        return rowIds(list->section(file)->conversationsAt(hunk));
    }
    static std::vector<std::string> rowIds(ConversationColumn* column) {
        std::vector<std::string> ids;
        if (column == nullptr)
            return ids;
        for (auto* row : column->rows()) {
            // The row's class tells a local finding from a fetched thread. A row of another class
            // is left out of the ids, and only local rows get the context suffix.
            if (auto* finding = qobject_cast<LocalReviewThreadRow*>(row))
                ids.push_back("local:" + finding->thread().id +
                              (finding->row()->inputs().showsCodeContext ? "+context" : ""));
            else if (auto* thread = qobject_cast<ReviewThreadRow*>(row))
                ids.push_back("remote:" + thread->inputs().thread.id);
        }
        return ids;
    }
};

using Ids = std::vector<std::string>;

// Checks the placement rules without any widgets. An empty place means the file level, which takes
// whatever no hunk covers.
TEST(ReviewFileList, PlacesEachConversationByItsLine) {
    ListedWorktree work;
    const auto& a = work.file("a.txt");
    // The places 0 and 1 in the table mean these two hunks.
    ASSERT_EQ(a.hunks.size(), 2u);
    struct Case {
        const char* name;
        ReviewThread thread;
        bool outdatedLocal;
        std::optional<std::size_t> place; // for a file of the diff
        bool outside;
    };
    const std::vector<Case> cases{
        {"inside the first hunk", conversation("t", "a.txt", 3), false, 0, false},
        {"inside the second hunk", conversation("t", "a.txt", 25), false, 1, false},
        {"between the hunks", conversation("t", "a.txt", 12), false, std::nullopt, false},
        {"after the last hunk", conversation("t", "a.txt", 30), false, std::nullopt, false},
        {"a line the file no longer has", conversation("t", "a.txt", 4000), false, std::nullopt, false},
        {"no line", conversation("t", "a.txt", std::nullopt), false, std::nullopt, false},
        {"an outdated local finding inside a hunk", conversation("t", "a.txt", 3), true, std::nullopt, false},
        {"a path outside the diff", conversation("t", "c.txt", 3), false, std::nullopt, true},
        {"a path differing only in case", conversation("t", "A.txt", 3), false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same thread is passed as a local finding and as a remote one, and must be left over
        // on both sides or on neither.
        auto outside = ConversationPlacement::unplaced(work.model->files(), {c.thread}, {c.thread});
        EXPECT_EQ(outside.local.size() == 1 && outside.remote.size() == 1, c.outside);
        // A thread outside the diff has no file in it, so there is no place to check.
        if (c.outside)
            continue;
        EXPECT_EQ(ConversationPlacement::place(a, c.thread, c.outdatedLocal), c.place);
        for (std::optional<std::size_t> at :
             {std::optional<std::size_t>(0), std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
            EXPECT_EQ(ConversationPlacement::localAt(a, {c.thread}, c.outdatedLocal, at).size(),
                      at == c.place ? 1u : 0u);
            if (!c.outdatedLocal) {
                EXPECT_EQ(ConversationPlacement::remoteAt(a, {c.thread}, at).size(), at == c.place ? 1u : 0u);
            }
        }
    }
}

TEST(ReviewFileList, ShowsRowsAfterHunksAtFileLevelAndOutsideTheDiff) {
    ListedWorktree work;
    work.rig.fetched = {conversation("in-hunk", "a.txt", 3), conversation("between", "a.txt", 12),
                        conversation("no-line", "a.txt", std::nullopt),
                        conversation("elsewhere", "gone.txt", 1), conversation("case", "B.txt", 1)};
    // Both "gone.txt" and "B.txt" fall outside the diff, the second because paths are compared
    // with case and the diff has only "b.txt".
    work.model->setThreads(work.rig.fetched);
    work.show({conversation("finding-hunk", "a.txt", 25), conversation("finding-file", "b.txt", std::nullopt),
               conversation("finding-outside", "gone.txt", 2)});

    EXPECT_EQ(work.rowsAt("a.txt", 0), (Ids{"remote:in-hunk"}));
    EXPECT_EQ(work.rowsAt("a.txt", 1), (Ids{"local:finding-hunk"})) << "under its hunk, without code context";
    EXPECT_EQ(work.rowsAt("a.txt", std::nullopt), (Ids{"remote:between", "remote:no-line"}));
    // A finding at the file level has no hunk above it to show its code, so its row brings its own
    // context.
    EXPECT_EQ(work.rowsAt("b.txt", std::nullopt), (Ids{"local:finding-file+context"}));
    EXPECT_FALSE(work.list->outsideBlock()->isHidden());
    // Local findings come before the remote threads, and each group keeps the order it was given
    // in.
    EXPECT_EQ(ListedWorktree::rowIds(work.list->outsideRows()),
              (Ids{"local:finding-outside+context", "remote:elsewhere", "remote:case"}));
}

TEST(ReviewFileList, AnOutdatedLocalReviewMovesOnlyItsFindingsToTheFileLevel) {
    ListedWorktree work;
    work.model->setThreads({conversation("thread", "a.txt", 3)});
    work.show({conversation("finding", "a.txt", 3)}, true);
    ASSERT_TRUE(work.local->isOutdated());
    EXPECT_EQ(work.rowsAt("a.txt", 0), (Ids{"remote:thread"}));
    EXPECT_EQ(work.rowsAt("a.txt", std::nullopt), (Ids{"local:finding+context"}));
}

// An override decides first, then the collapse-all flag, then whether the file is generated. In
// the third case "web/yarn.lock" is open despite the flag and its kind, "src/a.c" is closed by its
// override, and "Package.resolved" has none and follows the flag.
TEST(ReviewFileList, CollapseFollowsOverridesTheFlagAndGeneratedFiles) {
    ListedWorktree work;
    work.model->setFiles({DiffFile("Package.resolved", {DiffHunk{1, 1, {{K::addition, "x"}}}}),
                          DiffFile("web/yarn.lock", {DiffHunk{1, 1, {{K::addition, "x"}}}}),
                          DiffFile("src/a.c", {DiffHunk{1, 1, {{K::addition, "x"}}}})});
    work.show();
    struct Case {
        const char* name;
        bool hideAll;
        ReviewFileListView::CollapseOverrides overrides;
        std::vector<bool> collapsed; // in file order
    };
    const std::vector<Case> cases{
        {"defaults", false, {}, {true, true, false}},
        {"collapse all", true, {}, {true, true, true}},
        {"overrides win", true, {{"web/yarn.lock", false}, {"src/a.c", true}}, {true, false, true}},
        {"an override of a path not in the diff", false, {{"old.c", true}}, {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One list serves all the cases, so each sets both the flag and the overrides and nothing
        // is left over from the case before.
        work.list->setHideAllByDefault(c.hideAll);
        work.list->setCollapseOverrides(c.overrides);
        std::vector<bool> collapsed;
        for (const char* path : {"Package.resolved", "web/yarn.lock", "src/a.c"}) {
            collapsed.push_back(work.list->isCollapsed(path));
            ASSERT_NE(work.list->section(path), nullptr);
            // The list's answer and the state of the section on screen must agree.
            EXPECT_EQ(work.list->section(path)->isCollapsed(), collapsed.back());
        }
        EXPECT_EQ(collapsed, c.collapsed);
    }
}

TEST(ReviewFileList, ToggleWritesTheOppositeAndTwiceRestoresTheState) {
    ListedWorktree work;
    work.model->setFiles({DiffFile("Gemfile.lock", {DiffHunk{1, 1, {{K::addition, "x"}}}})});
    work.show();
    auto* section = work.list->section("Gemfile.lock");
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isCollapsed());
    EXPECT_FALSE(section->hasBuiltHunks()) << "a generated file builds nothing until opened";

    section->header()->caret()->click();
    // The file started collapsed only because it is generated, so the click stores an explicit
    // false.
    EXPECT_EQ(work.told, (ReviewFileListView::CollapseOverrides{{"Gemfile.lock", false}}));
    EXPECT_TRUE(section->hasBuiltHunks());
    work.list->toggleCollapse("Gemfile.lock");
    // The second toggle stores true rather than removing the entry, so the file's override stays
    // in the dictionary.
    EXPECT_EQ(work.told, (ReviewFileListView::CollapseOverrides{{"Gemfile.lock", true}}));
    EXPECT_TRUE(section->isCollapsed());

    // Collapse-all off with the dictionary emptied: generated files still start collapsed.
    work.list->setHideAllByDefault(true);
    work.list->setCollapseOverrides({});
    work.list->setHideAllByDefault(false);
    // With no override and the flag off, only the rule for generated files is left to close it.
    EXPECT_TRUE(work.list->isCollapsed("Gemfile.lock"));
}

TEST(ReviewFileList, ACollapsedFileHidesItsConversationsWhileTheHeaderCountsThem) {
    ListedWorktree work;
    // Two open conversations and a resolved one; the button counts and copies only the open ones.
    work.model->setThreads({conversation("in-hunk", "a.txt", 3), conversation("file", "a.txt", std::nullopt),
                            conversation("done", "b.txt", 1, true)});
    work.show();
    work.list->setCollapseOverrides({{"a.txt", true}});
    auto* section = work.list->section("a.txt");
    ASSERT_NE(section, nullptr);
    // A collapsed file may have no column at either place. If there is one, isVisibleTo asks about
    // it relative to the section, whether or not the section itself is on screen.
    for (auto hunk : {std::optional<std::size_t>(0), std::optional<std::size_t>()})
        if (auto* column = section->conversationsAt(hunk)) {
            EXPECT_FALSE(column->isVisibleTo(section));
        }

    ASSERT_FALSE(work.list->conversationsHeader()->isHidden());
    auto* copy = work.list->copyConversationsButton();
    EXPECT_EQ(copy->accessibleName(), "Copy 2 unresolved conversations");
    EXPECT_TRUE(copy->isEnabled());
    copy->click();
    EXPECT_EQ(clipboardText().toStdString(), "a.txt\n:3 ann: in-hunk says\nann: file says");
    EXPECT_TRUE(work.list->outsideBlock()->isHidden());
}

// The header depends on there being conversations at all, not on open ones: a single resolved
// thread brings it up with a count of 0 and a disabled button.
TEST(ReviewFileList, WithoutConversationsThereIsNoHeaderNorClosingBlock) {
    ListedWorktree work;
    work.show();
    EXPECT_TRUE(work.list->conversationsHeader()->isHidden());
    EXPECT_TRUE(work.list->outsideBlock()->isHidden());
    EXPECT_EQ(work.list->fileCount(), 2u);

    // Set after the list is shown, so the list has to follow the model without being built again.
    work.model->setThreads({conversation("done", "a.txt", 3, true)});
    EXPECT_FALSE(work.list->conversationsHeader()->isHidden());
    EXPECT_EQ(work.list->copyConversationsButton()->accessibleName(), "Copy 0 unresolved conversations");
    EXPECT_FALSE(work.list->copyConversationsButton()->isEnabled());
}

TEST(ReviewFileList, AGenerationChangeRedrawsThePendingResolutionMark) {
    ListedWorktree work;
    auto pending = std::make_shared<bool>(false);
    // The model asks this function whether a thread is pending. Changing the shared value behind
    // it gives no signal of its own.
    work.model->setPendingResolution([pending](const ReviewThread&) { return *pending; });
    work.model->setThreads({conversation("thread", "a.txt", 3)});
    work.show();
    auto rows = work.list->section("a.txt")->conversationsAt(0)->rows();
    ASSERT_EQ(rows.size(), 1u);
    auto* row = qobject_cast<ReviewThreadRow*>(rows[0]);
    EXPECT_FALSE(row->inputs().isPendingResolution);
    *pending = true; // marked elsewhere; only the counter says so
    work.rig.defaults.set("pullRequestCacheGeneration", std::int64_t{1});
    // The change reaches the row while events run, so the test waits for it instead of reading at
    // once.
    ASSERT_TRUE(processEventsUntil([&] { return row->inputs().isPendingResolution; }));
    // Comparing the pointers shows that the rows were updated in place, which also keeps the row
    // pointer above valid.
    EXPECT_EQ(work.list->section("a.txt")->conversationsAt(0)->rows(), rows) << "the same row, redrawn";
}

// Many files, so that the later ones lie far below the first screen.
std::vector<DiffFile> manyFiles(int count, int linesEach = 6) {
    // Each file has two hunks with the same lines, at 1 and at 90, so six lines make twelve shown
    // for a file. Indexes 3, 10, 17 and so on get a hostile name, while 0 and 2998 keep plain ones
    // that the tests can look up.
    std::vector<DiffFile> files;
    files.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        std::vector<DiffLine> lines;
        for (int line = 0; line < linesEach; ++line)
            lines.push_back({line % 2 ? K::addition : K::context, "value " + std::to_string(line)});
        // Hostile names among them: a line break and markup.
        std::string name = index % 7 == 3 ? "dir/<i>file</i>\n" + std::to_string(index) + ".c"
                                          : "dir/file" + std::to_string(index) + ".c";
        files.emplace_back(name, std::vector<DiffHunk>{DiffHunk{1, 1, lines}, DiffHunk{90, 90, lines}});
    }
    return files;
}

TEST(ReviewFileList, ThousandsOfFilesBuildOnlyTheSectionsNearTheVisiblePart) {
    ListedWorktree work;
    work.model->setFiles(manyFiles(3000));
    work.show();
    const auto firstScreen = work.list->builtSectionCount();
    EXPECT_GT(firstScreen, 0u);
    // A generous limit for a window 600 high: it need not match the exact number of visible files,
    // only stay far from 3000.
    EXPECT_LT(firstScreen, 40u);
    EXPECT_NE(work.list->section("dir/file0.c"), nullptr);
    // The last file, 2999, has a hostile name (2999 % 7 is 3), so the one before it is looked up
    // instead.
    EXPECT_EQ(work.list->section("dir/file2998.c"), nullptr);

    auto* bar = work.list->verticalScrollBar();
    // Jumps straight to the end, so the files in between should not be built on the way.
    bar->setValue(bar->maximum());
    work.list->settle();
    ASSERT_NE(work.list->section("dir/file2998.c"), nullptr);
    auto* last = work.list->section("dir/file2998.c");
    // The visible part in the coordinates of the scrolled content, where the bar's value is the
    // top edge. Section positions use the same coordinates.
    const QRect shown(QPoint(0, bar->value()), work.list->viewport()->size());
    EXPECT_TRUE(shown.intersects(last->geometry())) << "the last file is on screen at the end";
    // Leaves room for the first screen's sections to stay beside those at the end. With 10 at
    // first, fewer than 40 may exist now.
    EXPECT_LT(work.list->builtSectionCount(), 2 * firstScreen + 20);
}

TEST(ReviewFileList, FollowsTheFindTargetButNeverIntoACollapsedFile) {
    ListedWorktree work;
    auto files = manyFiles(200);
    // The only two files that contain the word, both far below the first screen. The second is a
    // lock file and so starts collapsed.
    files[150] = DiffFile("far.c", {DiffHunk{1, 1, {{K::addition, "needle"}}}});
    files[160] = DiffFile("far.lock", {DiffHunk{1, 1, {{K::addition, "needle"}}}});
    work.model->setFiles(files);
    work.show();
    auto* bar = work.list->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    work.model->setFindQuery("needle");
    work.model->updateFindTargets();
    // A target is named by its path and the index of its hunk. The checks below need the list to
    // have scrolled already, as no events are run in between.
    ASSERT_EQ(work.model->currentFindTarget(), std::optional<std::string>("far.c#0"));
    auto* far = work.list->section("far.c");
    // File 150 was far from the visible part, so following the target also had to build its
    // section.
    ASSERT_NE(far, nullptr);
    const QRect shown(QPoint(0, bar->value()), work.list->viewport()->size());
    // The hunk's rectangle is relative to its section; adding the section's position brings it
    // into the same coordinates as the visible part.
    const QRect hunk = far->hunkGeometry(0)->translated(far->pos());
    EXPECT_TRUE(shown.contains(hunk.center())) << "the target's hunk is centred";

    const int before = bar->value();
    work.model->moveFind(1); // into the generated, collapsed lock file
    ASSERT_EQ(work.model->currentFindTarget(), std::optional<std::string>("far.lock#0"));
    // The target does move on to the lock file, but the list neither scrolls to it nor opens it.
    EXPECT_EQ(bar->value(), before);
    // Both outcomes are right: the section was not built, or it was built without its hunks.
    EXPECT_TRUE(work.list->section("far.lock") == nullptr ||
                !work.list->section("far.lock")->hasBuiltHunks());

    work.model->setFindQuery("");
    work.model->updateFindTargets();
    EXPECT_EQ(bar->value(), before) << "no target: nothing moves";
}

} // namespace
