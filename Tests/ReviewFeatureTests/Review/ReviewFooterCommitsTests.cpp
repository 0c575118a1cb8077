// The commit footer's list of commits under review, its links and the header of one chosen commit.

#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "ReviewFeatureTests/Review/ReviewFooterTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// One stretch of evenly formatted text, with the parts of its format that the list uses to tell
// hash, subject and decoration apart.
struct Run {
    QString text;
    QColor colour;
    bool semibold;
    QString link;
};

// The runs of one paragraph of the list.
std::vector<Run> runs(const QTextBlock& block) {
    std::vector<Run> found;
    // Qt keeps neighbouring text of the same format in one fragment. A commit line therefore gives
    // three runs only as long as its hash, subject and decoration differ in format.
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        auto format = fragment.fragment().charFormat();
        found.push_back({fragment.fragment().text(), format.foreground().color(),
                         format.fontWeight() == QFont::DemiBold, format.anchorHref()});
    }
    return found;
}

// The parts keep their leading spaces, so hash, subject and decoration put together give the line
// back unchanged.
TEST(ReviewFooterCommits, LinesSplitIntoHashSubjectAndDecoration) {
    struct Case {
        const char* name;
        QString line;
        ReviewFooterView::CommitLineParts parts;
    };
    // The first space ends the hash. The decoration runs from the last opening parenthesis, with
    // the space before it, and only when the line ends in a closing one. The split goes by shape
    // alone, so "(iOS)" at the end of a subject counts as decoration too.
    std::vector<Case> cases{
        {"ref names", "abc1234 Fix parser (HEAD -> main)", {"abc1234", " Fix parser", " (HEAD -> main)"}},
        {"no space: all hash", "abc1234", {"abc1234", "", ""}},
        {"a subject ending in parentheses", "abc1234 Fix crash (iOS)", {"abc1234", " Fix crash", " (iOS)"}},
        {"parentheses inside", "abc1234 Fix (a) thing", {"abc1234", " Fix (a) thing", ""}},
        {"the last opening counts", "abc1234 A (b) (c, d)", {"abc1234", " A (b)", " (c, d)"}},
        {"a closing without an opening", "abc1234 smile :)", {"abc1234", " smile :)", ""}},
        {"markup stays text",
         "abc1234 <b>bold</b> & <img src=x>",
         {"abc1234", " <b>bold</b> & <img src=x>", ""}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ReviewFooterView::commitLineParts(test.line), test.parts) << test.name;
}

TEST(ReviewFooterCommits, TheListStylesAndLinksEveryLineAsText) {
    FooterRig rig;
    rig.model->setScope(ReviewScope::branch);
    // The lines carry what could go wrong in a rich text view: tags, an ampersand, control
    // characters and a Unicode line separator.
    rig.model->setBranchCommits({"abc1234 Fix parser (HEAD -> main)", "def5678 <b>Not bold</b> & <img src=x>",
                                 "0123abcd Bell\x07 and\r return\xe2\x80\xa8separator",
                                 "fedcba9 Base (origin/main)"});
    rig.model->setHasLoaded(true);
    ASSERT_EQ(rig.footer->mode(), ReviewFooterView::Mode::list);
    auto* document = rig.footer->commitList()->document();
    // One paragraph for each line, the base included. The checks below find a commit by its
    // paragraph number, so the count has to hold before they mean anything.
    ASSERT_EQ(document->blockCount(), 4);
    auto palette = rig.footer->palette();

    auto first = runs(document->findBlockByNumber(0));
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].text, "abc1234");
    EXPECT_EQ(first[0].colour, InterfaceColors::orange(palette));
    EXPECT_EQ(first[1].text, " Fix parser");
    EXPECT_TRUE(first[1].semibold);
    EXPECT_EQ(first[1].colour, palette.color(QPalette::WindowText));
    EXPECT_EQ(first[2].text, " (HEAD -> main)");
    EXPECT_EQ(first[2].colour, InterfaceColors::green(palette));
    // All three runs carry the link, so a click anywhere on the line chooses the commit.
    for (const auto& run : first)
        EXPECT_EQ(run.link, "corvanta-commit:abc1234");

    // Markup in a subject is shown as written; control characters show as pictures and break no line.
    EXPECT_EQ(document->findBlockByNumber(1).text(), "def5678 <b>Not bold</b> & <img src=x>");
    // A control character becomes U+2400 plus its code: 0x07 gives U+2407 and 0x0D gives U+240D.
    // The line separator lies outside that range and becomes the replacement character.
    EXPECT_EQ(document->findBlockByNumber(2).text(),
              QString::fromUtf8("0123abcd Bell\u2407 and\u240d return\ufffdseparator"));
    // The last run is the decoration; the base commit is linked like the others.
    EXPECT_EQ(runs(document->findBlockByNumber(3)).back().link, "corvanta-commit:fedcba9");
    // Text is escaped when written as HTML, so a literal "<img" could only come from a tag that
    // had been taken as markup.
    EXPECT_TRUE(document->toHtml().indexOf("<img") < 0);
}

TEST(ReviewFooterCommits, TheListShowsWhatTheLoadFound) {
    struct Case {
        const char* name;
        bool loaded;
        std::vector<std::string> lines;
        QString message; // empty when the list itself shows
    };
    // The last line is the base commit, so a single line means there is nothing to review, just
    // like none. The first row has lines that would fill the list, yet shows the waiting message
    // because the load has not finished.
    std::vector<Case> cases{
        {"before the first load", false, {"abc1234 One", "def5678 Base"}, "Listing the branch's commits…"},
        {"no line", true, {}, "No commits beyond the base branch."},
        {"only the base", true, {"def5678 Base"}, "No commits beyond the base branch."},
        {"one commit and the base", true, {"abc1234 One", "def5678 Base"}, ""},
    };
    for (const auto& test : cases) {
        FooterRig rig;
        rig.model->setScope(ReviewScope::upstream);
        rig.model->setBranchCommits(test.lines);
        rig.model->setHasLoaded(test.loaded);
        auto* footer = rig.footer.get();
        EXPECT_EQ(footer->listHeading()->text(), "Commits under review") << test.name;
        // isHidden() is asked instead of isVisible() because the footer is never shown here:
        // isVisible() would be false for every part, whether hidden on purpose or not.
        EXPECT_FALSE(footer->listHeading()->isHidden()) << test.name;
        EXPECT_TRUE(footer->editorBox()->isHidden()) << test.name;
        EXPECT_TRUE(footer->actionRow()->isHidden()) << test.name;
        EXPECT_EQ(footer->listArea()->height(), 150) << test.name;
        // Message and list exclude each other: exactly one of them is shown in every row.
        EXPECT_EQ(footer->listMessage()->isHidden(), test.message.isEmpty()) << test.name;
        EXPECT_EQ(footer->commitList()->isHidden(), !test.message.isEmpty()) << test.name;
        if (!test.message.isEmpty())
            EXPECT_EQ(footer->listMessage()->text(), test.message) << test.name;
        else
            EXPECT_EQ(footer->commitList()->document()->blockCount(), 2) << test.name;
    }
}

TEST(ReviewFooterCommits, OnlyHexadecimalLinkTargetsChooseACommitAndRunGit) {
    // The two results are separate. `handled` says that the link has the list's own scheme and
    // goes no further, even when its target is refused; `target` is the commit chosen, if there is
    // one.
    struct Case {
        const char* name;
        QString url;
        bool handled;
        std::optional<std::string> target;
    };
    // The letter a is a hexadecimal digit, so these 64 characters pass as a full name, and one
    // more makes the row that is too long.
    const std::string longest(64, 'a');
    std::vector<Case> cases{
        {"an abbreviated hash", "corvanta-commit:abc1234", true, "abc1234"},
        {"upper-case digits", "corvanta-commit:ABC1234", true, "ABC1234"},
        {"a full SHA-256 name", QString::fromStdString("corvanta-commit:" + longest), true, longest},
        {"an option", "corvanta-commit:--output=x", true, std::nullopt},
        {"a revision expression", "corvanta-commit:HEAD~1", true, std::nullopt},
        {"a range", "corvanta-commit:abc1234..def5678", true, std::nullopt},
        {"too short", "corvanta-commit:abc", true, std::nullopt},
        {"too long", QString::fromStdString("corvanta-commit:" + longest + "a"), true, std::nullopt},
        {"an encoded space", "corvanta-commit:abc1234%20x", true, std::nullopt},
        {"an authority", "corvanta-commit://abc1234", true, std::nullopt},
        {"empty", "corvanta-commit:", true, std::nullopt},
        // URL schemes know no case, and links reach the list as parsed URLs, in lower case.
        {"the scheme in another case", "Corvanta-Commit:abc1234", true, "abc1234"},
        {"another scheme", "https://example.com/abc1234", false, std::nullopt},
        {"no scheme", "abc1234", false, std::nullopt},
    };
    for (const auto& test : cases) {
        auto runner = std::make_shared<RecordingRunner>();
        std::vector<QUrl> passedOn;
        ReviewFooterView::Actions actions;
        // The handler keeps a reference to `passedOn`, which is declared before the rig and so
        // outlives the footer that calls it.
        actions.openOtherLink = [&](const QUrl& url) {
            passedOn.push_back(url);
            return true;
        };
        FooterRig rig("/nowhere", runner, actions);
        rig.model->setScope(ReviewScope::branch);
        rig.model->setBranchCommits({"abc1234 One", "def5678 Base"});
        rig.model->setHasLoaded(true);
        // Taken after the set-up, so the comparison below counts only the reload that choosing a
        // commit starts.
        auto generation = rig.model->reloadGeneration();
        QUrl url(test.url);
        EXPECT_EQ(rig.footer->showCommit(url), test.handled) << test.name;
        EXPECT_EQ(rig.model->commitTarget(), test.target) << test.name;
        if (test.target) {
            EXPECT_EQ(rig.model->reloadGeneration(), generation + 1) << test.name;
            // The command comes only as events are processed, so the test has to wait for it,
            // whereas the target and the generation change within the call.
            EXPECT_TRUE(processEventsUntil([&] { return !runner->commands().empty(); })) << test.name;
        } else {
            EXPECT_EQ(rig.model->reloadGeneration(), generation) << test.name;
            EXPECT_TRUE(runner->commands().empty()) << test.name;
        }
        // A click goes the same way; links of other schemes go on to the link handler.
        rig.model->setCommitTarget(std::nullopt);
        // The target was cleared just before, so finding it set again proves that the click chose
        // it and not the earlier direct call.
        emit rig.footer->commitList()->anchorClicked(url);
        // The list of passed links covers both calls. One entry for a foreign scheme means that
        // showCommit() only reports it as not handled, and that the click alone hands it on.
        EXPECT_EQ(passedOn.size(), test.handled ? 0u : 1u) << test.name;
        EXPECT_EQ(rig.model->commitTarget(), test.target) << test.name;
    }
}

// A repository whose branch "feature" has two commits over main.
struct BranchRepository {
    GitSandbox sandbox;
    std::string path = sandbox.makeRepository("work").path;
    std::string first, second;

    BranchRepository() {
        sandbox.git(path, {"checkout", "-q", "-b", "feature"});
        // commitFile() gives back the name of the new commit. This message has a body and the next
        // subject has markup, so both reach the footer from a real repository.
        first = sandbox.commitFile(path, "one.txt", "one\n", "Add one\n\nWhy one.");
        second = sandbox.commitFile(path, "two.txt", "two\n", "Add two <b>now</b>");
    }
};

TEST(ReviewFooterCommits, AClickedLineNarrowsTheScreenToThatCommitAndBack) {
    BranchRepository repository;
    FooterRig rig(repository.path);
    // Set before the reload, which needs the base to tell which commits belong to the branch.
    rig.base = "main";
    auto& model = *rig.model;
    model.setScope(ReviewScope::branch);
    await(model.reload());
    // Two commits of the branch and the base line at the end.
    ASSERT_EQ(model.branchCommits().size(), 3u);
    ASSERT_EQ(rig.footer->mode(), ReviewFooterView::Mode::list);

    // The second line is the first commit of the branch.
    auto link = runs(rig.footer->commitList()->document()->findBlockByNumber(1)).front().link;
    // The document and the model's list share their order, so paragraph 1 and entry 1 are the same
    // commit. The hash there is abbreviated and is compared as a beginning of the full name.
    auto hash = ReviewFooterView::commitLineParts(QString::fromStdString(model.branchCommits()[1])).hash;
    ASSERT_TRUE(repository.first.starts_with(hash.toStdString()));
    emit rig.footer->commitList()->anchorClicked(QUrl(link));
    EXPECT_EQ(model.commitTarget(), hash.toStdString());
    // The target changes at once, but files and message arrive later and separately, so each is
    // waited for before the footer is checked.
    ASSERT_TRUE(
        processEventsUntil([&] { return paths(model.files()) == std::vector<std::string>{"one.txt"}; }));
    ASSERT_TRUE(processEventsUntil([&] { return model.commitMessage() == "Add one\n\nWhy one."; }));

    EXPECT_EQ(rig.footer->mode(), ReviewFooterView::Mode::singleCommit);
    EXPECT_FALSE(rig.footer->commitHeader()->isHidden());
    EXPECT_EQ(rig.footer->commitHeading()->text(), "Commit " + hash);
    EXPECT_EQ(rig.footer->commitHeading()->textFormat(), Qt::PlainText);
    EXPECT_EQ(rig.footer->readOnlyLabel()->text(), "read-only");
    EXPECT_EQ(rig.footer->readOnlyLabel()->toolTip(),
              "Only the last commit can be amended or have its lines rejected");
    EXPECT_EQ(rig.footer->allCommitsButton()->text(), "All commits");
    EXPECT_EQ(rig.footer->allCommitsButton()->toolTip(), "Back to every commit under review");
    EXPECT_FALSE(rig.footer->editorBox()->isHidden());
    EXPECT_TRUE(rig.footer->actionRow()->isHidden());
    // The message is split at its blank line: the subject goes to the field, the rest to the
    // editor.
    EXPECT_EQ(rig.footer->subjectField()->text(), "Add one");
    EXPECT_EQ(rig.footer->bodyEditor()->toPlainText(), "Why one.");
    EXPECT_TRUE(rig.footer->subjectField()->isReadOnly());
    EXPECT_TRUE(rig.footer->bodyEditor()->isReadOnly());

    // Going back clears the target and loads the whole branch again, so the files of both commits
    // return.
    rig.footer->allCommitsButton()->click();
    EXPECT_FALSE(model.commitTarget());
    ASSERT_TRUE(processEventsUntil([&] { return model.files().size() == 2; }));
    EXPECT_EQ(rig.footer->mode(), ReviewFooterView::Mode::list);
}

TEST(ReviewFooterPicture, CommitListAndOneCommit) {
    // Two footers with a model each, so that one picture can show both modes.
    FooterRig list, single;
    list.model->setScope(ReviewScope::branch);
    list.model->setBranchCommits(
        {"3f2a9c1 Draw the commit list (HEAD -> feature, origin/feature)",
         "8b7e6d5 Count graphemes, not bytes: e\xcc\x81 \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
         "51c0ffe <b>Markup</b> stays text & so do \x1b[31m escapes", "a1b2c3d Fix crash (iOS)",
         "0d15ea5 Base commit (origin/main, main)"});
    list.model->setHasLoaded(true);
    // Set heights of 100 here and 90 below leave both footers room in the window, which is 420
    // high.
    list.defaults.set("reviewMessageHeight", 100);
    single.model->setScope(ReviewScope::branch);
    // Target and message are set by hand, so no repository and no reload are needed for the
    // picture.
    single.model->setCommitTarget("8b7e6d5");
    single.model->setCommitMessage("Count graphemes, not bytes\n\nA combining e\xcc\x81 is one character.");
    single.defaults.set("reviewMessageHeight", 90);

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    for (auto* rig : {&list, &single}) {
        // A parent widget deletes its children, yet each rig owns its footer. The footers are
        // therefore only lent to the window and are taken out again at the end of the test.
        rig->footer->setParent(&window);
        column->addWidget(rig->footer.get());
    }
    // The stretch takes up the spare height, so the footers are not pulled taller than they ask to
    // be.
    column->addStretch(1);
    window.resize(760, 420);
    window.show();
    auto picture = snapshot(window, QStringLiteral("CommitList"));

    // The list: every commit, each a line of its own, the hashes in orange and the ref names in green.
    ASSERT_EQ(list.footer->mode(), ReviewFooterView::Mode::list);
    auto* commits = list.footer->commitList();
    EXPECT_EQ(commits->document()->blockCount(), 5);
    // The trailing "(iOS)" is styled as a decoration, but the text of the line stays whole.
    EXPECT_EQ(commits->document()->findBlockByNumber(3).text(), "a1b2c3d Fix crash (iOS)");
    // The picture is of the whole window, so the list's viewport has to be expressed in the
    // window's coordinates.
    const auto listArea = areaIn(*commits->viewport(), window);
    const auto colours = commits->palette();
    // The document only says which colours were asked for; counting pixels shows that they were
    // really painted. The colours come from the list's own palette, the one it draws with.
    EXPECT_GT(pixelsLike(picture, listArea, InterfaceColors::orange(colours), 40), 30);
    EXPECT_GT(pixelsLike(picture, listArea, InterfaceColors::green(colours), 40), 30);
    EXPECT_GT(pixelsLike(picture, listArea, colours.color(QPalette::Text), 40), 30) << "the subjects";

    // The one commit: its heading over its message (dimmed, read-only), each drawn where it stands.
    ASSERT_EQ(single.footer->mode(), ReviewFooterView::Mode::singleCommit);
    EXPECT_EQ(single.footer->commitHeading()->text(), "Commit 8b7e6d5");
    EXPECT_EQ(single.footer->subjectField()->text(), "Count graphemes, not bytes");
    EXPECT_EQ(single.footer->bodyEditor()->toPlainText(), "A combining e\xcc\x81 is one character.");
    for (QWidget* part :
         std::initializer_list<QWidget*>{single.footer->commitHeading(), single.footer->subjectField(),
                                         single.footer->bodyEditor()->viewport()}) {
        const auto area = areaIn(*part, window);
        // No particular colour is looked for in these parts. The commonest colour of the area
        // serves as the background, and enough pixels that differ from it show that something is
        // drawn there.
        EXPECT_GT(pixelsUnlike(picture, area, commonColour(picture, area), 60), 20)
            << part->metaObject()->className();
    }
    // The window was declared after the rigs and so is destroyed first. Without this it would
    // delete the footers, and the rigs would then delete them a second time.
    for (auto* rig : {&list, &single})
        rig->footer->setParent(nullptr);
}

} // namespace
