// The header row of a changed file and its hunk blocks: the tick and file actions per scope, the
// confirmations before a reset or a delete (carried out by the review model on a real repository),
// the copied texts and hostile file names.

#include "ReviewFeature/Diff/DiffFileHeader.h"
#include "ReviewFeature/Diff/DiffFileSection.h"
#include "ReviewFeature/Diff/DiffFileView.h"
#include "ReviewFeature/Diff/DiffHunkTextView.h"
#include "ReviewFeature/Diff/DiffStatText.h"
#include "ReviewFeature/Diff/FileCollapseCaret.h"
#include "ReviewFeatureTests/Diff/FileViewRig.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using K = DiffLine::Kind;

// The two numbers are the first line of the hunk in the old and in the new file; the lines
// themselves carry only kind and text.
DiffHunk hunk(std::int64_t oldStart, std::int64_t newStart, std::vector<DiffLine> lines) {
    return DiffHunk{oldStart, newStart, std::move(lines)};
}

// Builds a section over the caller's model. The defaults are static so that they outlive the
// returned section, which also means that sections made here share them. Callers declare the
// worktree and the asker before the section, so both are destroyed after it.
std::unique_ptr<DiffFileSection> section(ReviewModel& model, const DiffFile& file, RecordingAsker& asker,
                                         bool collapsed = false, std::function<void()> onToggle = {}) {
    static InMemoryUserDefaults defaults;
    DiffFileSection::Inputs inputs;
    inputs.file = file;
    inputs.isCollapsed = collapsed;
    inputs.onToggleCollapse = std::move(onToggle);
    inputs.asker = asker.asker();
    return std::make_unique<DiffFileSection>(std::move(inputs), model, defaults);
}

TEST(DiffFileHeader, TickAndFileActionFollowTheScopeAndTheFile) {
    struct Case {
        const char* name;
        ReviewScope scope;
        bool showsUncommitted;
        bool readOnly;
        bool isNew;
        const char* tick;   // "" for none
        const char* action; // "reset", "delete" or ""
    };
    // The scope decides the tick: uncommitted and last commit have one, each with its own text,
    // while upstream and branch have none. A commit target takes the tick away in either of the
    // first two scopes but leaves reset in place. A file action appears only in the uncommitted
    // scope, where a new file gets delete and a tracked one reset.
    const std::vector<Case> cases{
        {"uncommitted, tracked", ReviewScope::uncommitted, true, false, false,
         "Include this file in the next commit", "reset"},
        {"uncommitted, new", ReviewScope::uncommitted, true, false, true,
         "Include this file in the next commit", "delete"},
        {"last commit", ReviewScope::lastCommit, false, false, true, "Keep this file in the last commit", ""},
        {"upstream", ReviewScope::upstream, false, false, false, "", ""},
        {"branch", ReviewScope::branch, false, false, true, "", ""},
        {"single commit shown", ReviewScope::uncommitted, true, true, false, "", "reset"},
        {"last commit, read-only", ReviewScope::lastCommit, false, true, false, "", ""},
    };
    ReviewedWorktree work;
    RecordingAsker asker;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves every row, so each row sets all three values; the nullopt clears a
        // target that an earlier row left behind.
        work.model->setScope(c.scope);
        work.model->setShowsUncommitted(c.showsUncommitted);
        work.model->setCommitTarget(c.readOnly ? std::optional<std::string>("abc") : std::nullopt);
        DiffFile file("src/a.c", {hunk(1, 1, {{K::addition, "x"}})}, c.isNew);
        DiffFileHeader header(file, *work.model, false, {{}, {}, asker.asker()}, work.rig.defaults);
        // The header is never shown, so isVisible would be false for all its children. isVisibleTo
        // tells whether a child would appear if the header did.
        EXPECT_EQ(header.commitTick()->isVisibleTo(&header), std::string(c.tick) != "");
        if (std::string(c.tick) != "") {
            EXPECT_EQ(header.commitTick()->toolTip(), QString::fromUtf8(c.tick));
        }
        EXPECT_EQ(header.resetButton()->isVisibleTo(&header), std::string(c.action) == "reset");
        EXPECT_EQ(header.deleteButton()->isVisibleTo(&header), std::string(c.action) == "delete");
        EXPECT_EQ(header.newFileBadge() != nullptr, c.isNew);
    }
}

TEST(DiffFileHeader, TheTickEditsOnlyTheExcludedSet) {
    ReviewedWorktree work;
    RecordingAsker asker;
    work.model->setShowsUncommitted(true);
    // Another file is excluded beforehand, so a tick that replaced or emptied the set, instead of
    // editing its own path, would be noticed.
    work.model->setExcludedFromCommit({"other.txt"});
    DiffFile file("a.txt", {hunk(1, 1, {{K::addition, "x"}})});
    DiffFileHeader header(file, *work.model, false, {{}, {}, asker.asker()}, work.rig.defaults);
    ASSERT_TRUE(header.commitTick()->isChecked());
    // The set holds what is left out, so unticking adds the path: {other.txt} becomes {a.txt,
    // other.txt}. The second click takes a.txt out again.
    header.commitTick()->click();
    EXPECT_EQ(work.model->excludedFromCommit(), (std::set<std::string>{"a.txt", "other.txt"}));
    // After refresh the box must agree with the model, which now excludes the file.
    header.refresh();
    EXPECT_FALSE(header.commitTick()->isChecked());
    header.commitTick()->click();
    EXPECT_EQ(work.model->excludedFromCommit(), (std::set<std::string>{"other.txt"}));
}

TEST(DiffFileHeader, ResetAsksAndThenRestoresTheFileFromHead) {
    ReviewedWorktree work;
    work.sandbox.commitFile(work.path, "a.txt", "one\n", "Add a");
    writeFile(work.path + "/a.txt", "one\ntwo\n");
    work.load(ReviewScope::uncommitted);
    RecordingAsker asker;
    // The first click is declined, which shows that the question alone changes nothing; the same
    // header is then used for the accepted one.
    asker.answersYes = false;
    DiffFileHeader header(work.file("a.txt"), *work.model, false, {{}, {}, asker.asker()}, work.rig.defaults);

    header.resetButton()->click();
    ASSERT_EQ(asker.questions.size(), 1u);
    EXPECT_EQ(asker.questions[0].title, "Reset a.txt to HEAD?");
    EXPECT_EQ(asker.questions[0].message,
              "Every uncommitted change to the file is thrown away, and nothing holds a copy.");
    EXPECT_EQ(asker.questions[0].confirmTitle, "Reset");
    EXPECT_EQ(readFile(work.path + "/a.txt"), "one\ntwo\n") << "declined: nothing changes";

    asker.answersYes = true;
    header.resetButton()->click();
    // The reset finishes through the event loop, so the file is read only once the model's list
    // has become empty.
    ASSERT_TRUE(processEventsUntil([&] { return work.model->files().empty(); }));
    EXPECT_EQ(readFile(work.path + "/a.txt"), "one\n");
}

TEST(DiffFileHeader, DeleteAsksAndRemovesOnlyThatNeverCommittedFile) {
    ReviewedWorktree work;
    // A name that reads as markup: shown and asked about as written, deleted exactly.
    const std::string hostile = "<b>new<i>&<img_src=x>.txt";
    writeFile(work.path + "/" + hostile, "fresh\n");
    // The neighbour's name is the beginning of the hostile one. A delete that cut the name short
    // at "&" would hit this file, whose content is checked at the end. Being committed, it does
    // not appear in the list of changes.
    work.sandbox.commitFile(work.path, "<b>new<i>", "neighbour\n", "neighbour");
    work.load(ReviewScope::uncommitted);
    ASSERT_EQ(paths(work.model->files()), std::vector<std::string>{hostile});
    RecordingAsker asker;
    DiffFileHeader header(work.file(hostile), *work.model, false, {{}, {}, asker.asker()}, work.rig.defaults);
    // The header is made far wider than the name needs, so the path is not shortened to fit and
    // can be compared whole.
    header.resize(2000, header.sizeHint().height());
    header.show();
    EXPECT_EQ(header.shownPath().toStdString(), hostile);

    header.deleteButton()->click();
    ASSERT_EQ(asker.questions.size(), 1u);
    EXPECT_EQ(asker.questions[0].title.toStdString(), "Delete " + hostile + " from the worktree?");
    EXPECT_EQ(asker.questions[0].message, "The file was never committed, so this is the end of it.");
    EXPECT_EQ(asker.questions[0].confirmTitle, "Delete");
    ASSERT_TRUE(processEventsUntil([&] { return work.model->files().empty(); }));
    EXPECT_FALSE(std::filesystem::exists(work.path + "/" + hostile));
    EXPECT_EQ(readFile(work.path + "/<b>new<i>"), "neighbour\n");
}

TEST(DiffFileHeader, ALineBreakInAPathShowsAsAMarkAndCopiesAsWritten) {
    ReviewedWorktree work;
    const std::string hostile = "dir/evil\nname\r.txt";
    DiffFile file(hostile, {hunk(1, 1, {{K::addition, "x"}})}, true);
    DiffFileHeader header(file, *work.model, false, {{}, {}, {}}, work.rig.defaults);
    header.resize(2000, header.sizeHint().height());
    header.show();
    // The newline is drawn as U+2424 and the carriage return as U+240D, one visible character for
    // each, so the row keeps its height. The copy button must still give the real characters.
    EXPECT_EQ(header.shownPath(), QString::fromUtf8("dir/evil\u2424name\u240D.txt"));
    EXPECT_EQ(header.pathView()->sizeHint().height(), QFontMetrics(header.pathView()->font()).height())
        << "one line";
    header.copyPathButton()->click();
    EXPECT_EQ(clipboardText().toStdString(), hostile);
}

TEST(FileActionConfirmation, TheMessageBoxAsksWithoutBlockingAndConfirmsOnlyOnTheDestructiveButton) {
    application();
    // The first round clicks the button without the destructive role and expects no confirmation;
    // the second clicks the destructive one and expects exactly one. Each round has its own
    // parent, so the lookup by name finds only that round's box.
    for (bool destroy : {false, true}) {
        QWidget parent;
        int confirmed = 0;
        // The call has to return while the box is still open: a box that ran its own event loop
        // here would keep the test from ever reaching the click.
        messageBoxAsker()(&parent, FileActionConfirmation::reset("<b>a.txt"), [&] { ++confirmed; });
        auto* box = parent.findChild<QMessageBox*>(QStringLiteral("fileActionConfirmation"));
        ASSERT_NE(box, nullptr);
        // With plain text the "<b>" in the name stays visible as written instead of turning the
        // rest bold.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), "Reset <b>a.txt to HEAD?");
        EXPECT_EQ(box->informativeText(),
                  "Every uncommitted change to the file is thrown away, and nothing holds a copy.");
        QAbstractButton* chosen = nullptr;
        for (auto* button : box->buttons())
            if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == destroy)
                chosen = button;
        ASSERT_NE(chosen, nullptr);
        // Pressing Escape must amount to declining, so the escape button has to be the harmless
        // one.
        if (!destroy) {
            EXPECT_EQ(box->escapeButton(), chosen);
        }
        chosen->click();
        EXPECT_EQ(confirmed, destroy ? 1 : 0);
    }
}

TEST(DiffFileHeader, AFailedResetShowsInTheStatusLineAndKeepsTheFile) {
    ReviewedWorktree work;
    writeFile(work.path + "/ghost.txt", "never in HEAD\n");
    work.load(ReviewScope::uncommitted);
    RecordingAsker asker;
    // Reset offered for a file HEAD does not hold (a stale view of the diff): git refuses.
    DiffFile stale("ghost.txt", {hunk(1, 1, {{K::addition, "never in HEAD"}})}, false);
    // The file is passed as not new, and that is what makes the header offer reset rather than
    // delete for it.
    DiffFileHeader header(stale, *work.model, false, {{}, {}, asker.asker()}, work.rig.defaults);
    header.resetButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return work.model->status().has_value(); }));
    // Only the beginning of the message is fixed; what follows it is left open, since the reason
    // for the failure comes after the colon.
    EXPECT_TRUE(work.model->status()->starts_with("Resetting ghost.txt failed: ")) << *work.model->status();
    EXPECT_EQ(readFile(work.path + "/ghost.txt"), "never in HEAD\n");
}

TEST(DiffFileHeader, CaretStatsAndBadgeTexts) {
    ReviewedWorktree work;
    bool toggled = false;
    DiffFile file("a.txt", {hunk(1, 1, {{K::addition, "x"}, {K::addition, "y"}, {K::addition, "z"}})}, true);
    // The header starts collapsed, so the caret offers to show the file. The first callback is
    // what a click on the caret calls.
    DiffFileHeader header(file, *work.model, true, {[&] { toggled = true; }, {}, {}}, work.rig.defaults);
    EXPECT_EQ(header.statText()->additionsText(), "+3");
    // A count of zero is still written out, with the minus sign U+2212 and not a hyphen.
    EXPECT_EQ(header.statText()->deletionsText(), QString::fromUtf8("\u22120"));
    EXPECT_EQ(header.newFileBadge()->text(), "new file");
    EXPECT_EQ(header.newFileBadge()->toolTip(), "Added or untracked: the whole file is the diff");
    EXPECT_EQ(header.caret()->accessibleName(), "Show file");
    EXPECT_EQ(header.caret()->toolTip(), "Show this file");
    header.caret()->click();
    EXPECT_TRUE(toggled);
    // The collapsed state is set from outside, and the caret's name and tooltip must follow it
    // from "Show" to "Hide".
    header.setCollapsed(false);
    EXPECT_EQ(header.caret()->accessibleName(), "Hide file");
    EXPECT_EQ(header.caret()->toolTip(), "Hide this file");
    EXPECT_EQ(header.editButton()->accessibleName(), "Edit file");
}

TEST(DiffFileView, CopyTextAndHunkHeader) {
    struct Case {
        const char* name;
        DiffHunk hunk;
        const char* copied;
        const char* header;
    };
    // Copied text joins context, deleted and added lines in their order with newlines, without
    // markers and without a newline at the end. An empty line followed by one of two spaces thus
    // copies as "\n  ". The header gives the two start numbers only, no lengths, and is written
    // even for a hunk without lines.
    const std::vector<Case> cases{
        {"mixed",
         hunk(10, 12, {{K::context, "a"}, {K::deletion, "b"}, {K::addition, "c"}, {K::context, "d"}}),
         "a\nb\nc\nd", "@@ -10 +12 @@"},
        {"one line", hunk(0, 1, {{K::addition, "only"}}), "only", "@@ -0 +1 @@"},
        {"empty lines kept", hunk(3, 3, {{K::deletion, ""}, {K::addition, "  "}}), "\n  ", "@@ -3 +3 @@"},
        {"no lines", hunk(5, 0, {}), "", "@@ -5 +0 @@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiffFileView::copyText(c.hunk), QString::fromUtf8(c.copied));
        EXPECT_EQ(DiffFileView::hunkHeaderText(c.hunk), QString::fromUtf8(c.header));
    }
}

TEST(DiffFileSection, HunkBlocksCarryTheirIdentityHeaderAndCopyMenu) {
    ReviewedWorktree work;
    RecordingAsker asker;
    DiffFile file("a.c", {hunk(1, 1, {{K::context, "int a;"}, {K::addition, "int b;"}}),
                          hunk(40, 41, {{K::deletion, "int z;"}})});
    auto shown = section(*work.model, file, asker);
    ASSERT_EQ(shown->hunkCount(), 2u);
    // A block's name is the path, "#" and the hunk's index counted from 0, so the second hunk is
    // "a.c#1".
    EXPECT_EQ(shown->hunkBlock(1)->objectName(), "a.c#1");
    EXPECT_EQ(shown->hunkHeader(1)->text(), "@@ -40 +41 @@");
    // Context carries both line numbers, here 1 and 1. The added line has a blank old number, its
    // new number 2 and the "+" marker.
    EXPECT_EQ(shown->hunkView(0)->plainHunk(), "   1    1   int a;\n        2 + int b;");
    // The menu is made without a parent, so the test owns it and has to delete it.
    std::unique_ptr<QMenu> menu(shown->hunkMenu(0, nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy hunk");
    EXPECT_EQ(menu->actions()[0]->toolTip(),
              "Copy this hunk's lines without their numbers or change markers");
    menu->actions()[0]->trigger();
    EXPECT_EQ(clipboardText(), "int a;\nint b;");
}

TEST(DiffFileSection, ACollapsedFileBuildsNoHunkUntilOpened) {
    ReviewedWorktree work;
    RecordingAsker asker;
    DiffFile file("a.c", {hunk(1, 1, {{K::addition, "int b;"}})});
    auto shown = section(*work.model, file, asker, true);
    EXPECT_FALSE(shown->hasBuiltHunks());
    // The bottom margin goes with the state: 1 while collapsed, 8 once open.
    EXPECT_EQ(shown->layout()->contentsMargins().bottom(), 1);
    shown->setCollapsed(false);
    ASSERT_TRUE(shown->hasBuiltHunks());
    EXPECT_EQ(shown->hunkCount(), 1u);
    EXPECT_EQ(shown->layout()->contentsMargins().bottom(), 8);
    shown->setCollapsed(true);
    // Collapsing again hides the blocks but keeps them, so hunkBlock(0) can still be asked for.
    EXPECT_FALSE(shown->hunkBlock(0)->isVisibleTo(shown.get()));

    // An open file without hunks is a valid section with a count of zero.
    auto empty = section(*work.model, DiffFile("empty.txt", {}), asker);
    EXPECT_EQ(empty->hunkCount(), 0u);
}

TEST(DiffFileSection, AGutterClickSelectsTheLineInTheModelAndTheRedrawShowsIt) {
    ReviewedWorktree work;
    RecordingAsker asker;
    // The click goes to the second line of the second hunk, so a selection that lost either index
    // would not equal {1, 1}; both count from 0.
    DiffFile file("a.c", {hunk(1, 1, {{K::context, "int a;"}}),
                          hunk(9, 9, {{K::context, "int a;"}, {K::addition, "int b;"}})});
    auto shown = section(*work.model, file, asker);
    // The section needs a real size and has to be shown before the click, so that the text is laid
    // out and the line's rectangle matches what is on screen.
    shown->resize(600, shown->heightForWidth(600));
    shown->show();
    auto* view = shown->hunkView(1);
    auto block = view->document()->findBlockByNumber(1);
    auto rect = view->document()->documentLayout()->blockBoundingRect(block);
    // Three pixels from the block's left edge lies in the gutter, and half the line's height keeps
    // the click clear of its neighbour.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(int(rect.left() + 3), int(rect.center().y())));
    ASSERT_TRUE(work.model->selections().contains("a.c"));
    EXPECT_EQ(work.model->selections().at("a.c"), (std::set<DiffSelection>{DiffSelection{1, 1}}));
    // This copy is taken after the click, so the difference found below comes from refreshHunks
    // drawing the model's selection.
    const auto before = view->hunk();
    shown->refreshHunks();
    EXPECT_NE(view->hunk(), before) << "the selected gutter is painted more strongly";
}

} // namespace
