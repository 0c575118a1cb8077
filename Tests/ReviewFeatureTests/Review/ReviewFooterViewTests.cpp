// The commit footer's editor: subject and body over the model's message, the counters, the buttons and
// their help, the draft button, the resize handle, and a commit of the ticked files of a real repository.

#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "ReviewFeature/Review/ColumnRule.h"
#include "ReviewFeature/Review/MessageResizeHandle.h"
#include "ReviewFeatureTests/Review/ReviewFooterTestSupport.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Appends a whole string at a time, so a sequence of several bytes, such as e with a combining
// acute, can be repeated. The string's fill constructor repeats a single char.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Types the text as the keyboard would, one user-perceived character a key, any script.
void type(QWidget* view, const QString& text) {
    const std::string utf8 = text.toStdString();
    for (const auto& piece : unicode::graphemes(utf8)) {
        // Decoded by its byte count, so an emoji or a letter with a combining mark goes out as the
        // text of a single key event even when it takes several QChars.
        auto typed = QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
        // Key_unknown carries no editing or shortcut meaning, which leaves the field to act on the
        // event's text.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        // sendEvent delivers before it returns, so a test can read the model's message straight
        // after type().
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(view, &release);
    }
}

// The "of 3" in the button titles and the paths unticked in the cases further down depend on these
// three names.
std::vector<DiffFile> footerThreeFiles() {
    return {DiffFile("a.txt", {}), DiffFile("b.txt", {}), DiffFile("c.txt", {})};
}

// The subject ends at the first line feed, line feeds directly after it are dropped, and the rest
// is the body, unchanged. "Subject\n\n\nDetails\nmore" gives "Subject" and "Details\nmore";
// "\n\nBody only" starts with a line feed, so its subject is empty.
TEST(ReviewFooterMessage, SubjectAndBodyAreReadFromTheMessage) {
    struct Case {
        const char* name;
        std::string message, subject, body;
    };
    // Line feeds alone separate the parts. In the last case the carriage return before the first
    // line feed stays at the end of the subject, and the one inside the body does not split it.
    std::vector<Case> cases{
        {"empty", "", "", ""},
        {"subject alone", "Fix parser", "Fix parser", ""},
        {"two blank lines before the body", "Subject\n\n\nDetails\nmore", "Subject", "Details\nmore"},
        {"body right under the subject", "Subject\nbody", "Subject", "body"},
        {"no subject", "\n\nBody only", "", "Body only"},
        {"only blank lines after the subject", "Subject\n\n\n", "Subject", ""},
        {"a trailing line feed stays in the body", "S\n\nBody\n", "S", "Body\n"},
        {"blank lines inside the body stay", "S\n\nOne\n\n\nTwo", "S", "One\n\n\nTwo"},
        {"multi-byte and combining", "Ünïcödé e\u0301 🎉\n\nKörper 漢字", "Ünïcödé e\u0301 🎉", "Körper 漢字"},
        {"control characters are kept", "a\tb\x1b[31m\r\n\nx\ry\x07", "a\tb\x1b[31m\r", "x\ry\x07"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ReviewFooterView::subject(test.message), test.subject) << test.name;
        EXPECT_EQ(ReviewFooterView::messageBody(test.message), test.body) << test.name;
    }
}

// The part not being written is read from the old message and joined to the new one by two line
// feeds, however many stood there before: "Old\n\n\n\nBody" with subject "New" becomes
// "New\n\nBody". With an empty body the separator goes too, but with an empty subject it stays, or
// the body would be read as the subject.
TEST(ReviewFooterMessage, WritingSubjectOrBodyLeavesOneBlankLineBetween) {
    struct Case {
        const char* name;
        std::string message;
        // Exactly one of the two is set in a case. An empty string means that part is cleared,
        // while nullopt means it is not written; the loop dereferences body whenever subject is
        // unset.
        std::optional<std::string> subject, body; // the one written
        std::string result;
    };
    std::vector<Case> cases{
        {"a subject into an empty message", "", "Fix", std::nullopt, "Fix"},
        {"a body under a subject", "Fix", std::nullopt, "Body", "Fix\n\nBody"},
        {"a body into an empty message", "", std::nullopt, "Body", "\n\nBody"},
        {"clearing the body", "Fix\n\nBody", std::nullopt, "", "Fix"},
        {"clearing the subject", "Fix\n\nBody", "", std::nullopt, "\n\nBody"},
        {"a new subject closes up extra blank lines", "Old\n\n\n\nBody", "New", std::nullopt, "New\n\nBody"},
        {"a subject over a body right under it", "Old\nBody", "New", std::nullopt, "New\n\nBody"},
        {"multi-byte text", "Alt\n\nKörper", "Ünïcödé 🎉", std::nullopt, "Ünïcödé 🎉\n\nKörper"},
        {"blank lines typed before the body", "S", std::nullopt, "\n\nBody", "S\n\n\n\nBody"},
    };
    for (const auto& test : cases) {
        auto result = test.subject ? ReviewFooterView::withSubject(test.message, *test.subject)
                                   : ReviewFooterView::withBody(test.message, *test.body);
        // For an empty body find_first_not_of gives npos, which the min below caps at the size, so
        // substr returns an empty string instead of throwing. For "\n\nBody" it skips 2 characters
        // and expects "Body".
        EXPECT_EQ(result, test.result) << test.name;
        // What was written reads back, except blank lines at the body's start, which fall away.
        if (test.subject)
            EXPECT_EQ(ReviewFooterView::subject(result), *test.subject) << test.name;
        else
            EXPECT_EQ(ReviewFooterView::messageBody(result),
                      test.body->substr(std::min(test.body->find_first_not_of('\n'), test.body->size())))
                << test.name;
    }
}

// The subject is measured whole and the body by its longest line, not its total: a body of
// "Details\nmore" counts 7. A counter turns red past its guide, not on it, so 50 and 72 stay plain
// while 51 and 73 are red.
TEST(ReviewFooterMessage, CountersCountUserPerceivedCharactersAndTurnRedPastTheGuides) {
    struct Case {
        const char* name;
        std::string message;
        std::int64_t subject, body;
        bool subjectRed, bodyRed;
    };
    const std::string fifty(50, 's');
    // Counting bytes or code points would fail here: 50 times e with a combining acute is 150
    // bytes and 100 code points, yet counts as 50. The control character case splits its literal
    // so that the b is not taken as another hex digit of the escape.
    std::vector<Case> cases{
        {"empty", "", 0, 0, false, false},
        {"a 12-character subject", "Fix a parser", 12, 0, false, false},
        {"blank lines count as body lines", "Subject\n\n\nDetails\nmore", 7, 7, false, false},
        {"the longest body line", "S\n\nshort\nthe longest line\nmid", 1, 16, false, false},
        {"50 characters", fifty, 50, 0, false, false},
        {"51 characters", fifty + "s", 51, 0, true, false},
        {"50 combining sequences", repeated("e\u0301", 50), 50, 0, false, false},
        {"51 combining sequences", repeated("e\u0301", 51), 51, 0, true, false},
        {"emoji sequences are one each", "👨‍👩‍👧‍👦🇩🇪👍🏽", 3, 0, false, false},
        {"wide characters are one each", "漢字かな", 4, 0, false, false},
        {"a control character is one",
         "a\x1b"
         "b",
         3, 0, false, false},
        {"a very long subject", std::string(10000, 'x'), 10000, 0, true, false},
        {"a 72-character body line", "S\n\n" + std::string(72, 'b'), 1, 72, false, false},
        {"a 73-character body line", "S\n\n" + std::string(72, 'b') + "\n" + std::string(73, 'b'), 1, 73,
         false, true},
        {"73 emoji in the body", "S\n\n" + repeated("🎉", 73), 1, 73, false, true},
        {"both past", fifty + "!!\n\n" + std::string(80, 'b'), 52, 80, true, true},
    };
    // One rig serves the whole table, so the labels must also turn back from red: the 51-character
    // case is followed by one of 50.
    FooterRig rig;
    rig.model->setScope(ReviewScope::uncommitted);
    for (const auto& test : cases) {
        auto lengths = ReviewFooterView::messageLengths(test.message);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(lengths, (ReviewFooterView::MessageLengths{test.subject, test.body})) << test.name;
        rig.model->setCommitMessage(test.message);
        EXPECT_EQ(rig.footer->subjectCounter()->text().toStdString(),
                  "subject " + std::to_string(test.subject) + "/50")
            << test.name;
        EXPECT_EQ(rig.footer->bodyCounter()->text().toStdString(),
                  "body " + std::to_string(test.body) + "/72")
            << test.name;
        EXPECT_EQ(FooterRig::isRed(rig.footer->subjectCounter()), test.subjectRed) << test.name;
        EXPECT_EQ(FooterRig::isRed(rig.footer->bodyCounter()), test.bodyRed) << test.name;
    }
    EXPECT_EQ(rig.footer->counters()->toolTip(),
              "git convention: subjects at most 50 characters, body lines wrapped at 72");
}

// Goes from model to fields first, then from fields to model. The later steps build on the text
// that earlier keys left, so their order matters.
TEST(ReviewFooterMessage, FieldsShowTheMessageAndWriteItBack) {
    FooterRig rig;
    rig.model->setScope(ReviewScope::uncommitted);
    rig.model->setShowsUncommitted(true);
    rig.model->setCommitMessage("Subject\n\n\nDetails\nmore");
    EXPECT_EQ(rig.footer->subjectField()->text(), "Subject");
    EXPECT_EQ(rig.footer->bodyEditor()->toPlainText(), "Details\nmore");

    // Emptying the message also empties the fields, so the typed subject starts from nothing
    // instead of being added to "Subject".
    rig.model->setCommitMessage("");
    type(rig.footer->subjectField(), QStringLiteral("Fix ünïcödé"));
    EXPECT_EQ(rig.model->commitMessage(), "Fix ünïcödé");
    QTest::keyClicks(rig.footer->bodyEditor(), QStringLiteral("Why"));
    // The first text in an empty body brings the two separating line feeds with it.
    EXPECT_EQ(rig.model->commitMessage(), "Fix ünïcödé\n\nWhy");
    // Return at the body's start makes a blank line that falls away on the next read.
    rig.footer->bodyEditor()->moveCursor(QTextCursor::Start);
    QTest::keyClick(rig.footer->bodyEditor(), Qt::Key_Return);
    // The wait allows for the editor being rewritten after the key event and not within it.
    EXPECT_TRUE(processEventsUntil([&] { return rig.footer->bodyEditor()->toPlainText() == "Why"; }));
    // Shift+Return's line separator reaches the message as a line feed; a no-break space stays one.
    rig.footer->bodyEditor()->moveCursor(QTextCursor::End);
    QTest::keyClick(rig.footer->bodyEditor(), Qt::Key_Return, Qt::ShiftModifier);
    // QTextDocument's plain text turns no-break spaces into ordinary ones, so this step fails if
    // the body is taken into the message that way.
    type(rig.footer->bodyEditor(), QString::fromUtf8("a\u00a0b"));
    EXPECT_EQ(rig.model->commitMessage(), "Fix ünïcödé\n\nWhy\na\u00a0b");
    rig.footer->bodyEditor()->selectAll();
    // Deleting the whole body must take the separator along, leaving no trailing line feeds after
    // the subject.
    QTest::keyClick(rig.footer->bodyEditor(), Qt::Key_Delete);
    EXPECT_EQ(rig.model->commitMessage(), "Fix ünïcödé");

    EXPECT_EQ(rig.footer->subjectField()->placeholderText(), "Subject");
    EXPECT_EQ(rig.footer->subjectField()->toolTip(),
              "The commit subject; git convention keeps it at most 50 characters");
    EXPECT_EQ(rig.footer->bodyEditor()->toolTip(),
              "The commit body; git convention wraps lines at 72 characters");
    EXPECT_EQ(rig.footer->subjectRule()->column(), 50);
    EXPECT_EQ(rig.footer->bodyRule()->column(), 72);
    // The offsets are compared with each other because their pixel values depend on the font in
    // use.
    EXPECT_LT(rig.footer->subjectRule()->offset(), rig.footer->bodyRule()->offset());
    // Mouse presses pass through the rule to the widget beneath, so it does not get in the way of
    // placing the cursor.
    EXPECT_TRUE(rig.footer->subjectRule()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(ReviewFooterMessage, ReadOnlyFieldsIgnoreTypingAndAreDimmed) {
    FooterRig rig;
    rig.model->setScope(ReviewScope::lastCommit);
    rig.model->setCommitMessage("Pinned\n\nBody");
    // With a stack target set, keys sent to either field must leave the message as it stood
    // before.
    rig.model->setStackTarget(ReviewModel::StackTarget{"main", "feature"});
    QTest::keyClicks(rig.footer->subjectField(), QStringLiteral("x"));
    QTest::keyClicks(rig.footer->bodyEditor(), QStringLiteral("y"));
    EXPECT_EQ(rig.model->commitMessage(), "Pinned\n\nBody");
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(rig.footer->subjectField()->graphicsEffect());
    // The dimming is a graphics effect on the field. A missing effect ends the test here, before
    // the next line dereferences it.
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.6);
    EXPECT_TRUE(rig.footer->bodyEditor()->isReadOnly());
    // A stack entry keeps the scope's mode: the editor and its action row.
    EXPECT_EQ(rig.footer->mode(), ReviewFooterView::Mode::edit);
}

// The two buttons follow different rules. On the uncommitted scope both need at least one ticked
// file. On the last commit Commit stays off, and Amend needs a reason to run: an unticked file or
// an edited message. The titles show a count once a listed file is unticked.
TEST(ReviewFooterButtons, TitlesHelpAndStatesFollowTheSelection) {
    struct Case {
        const char* name;
        ReviewScope scope;
        std::set<std::string> excluded;
        bool edited;
        std::string amendTitle, commitTitle;
        bool amendEnabled, commitEnabled;
        std::string commitHelp, amendHelp;
    };
    const std::string tickToCommit = "Tick the files to commit; every file is ticked to begin with";
    const std::string someTicked = "Commit the ticked files, leaving the rest uncommitted";
    const std::string everything =
        "Commit everything uncommitted; enabled on the uncommitted scope with changes";
    const std::string keep =
        "Keep the ticked files and update the message; unticked changes stay uncommitted. "
        "Keep at least one file ticked";
    // A tail shared by the Amend help texts; it opens with a space because it is appended to
    // phrases such as "Add 2 files".
    const std::string lease = " to the last commit, keeping its message. A commit already pushed needs Push "
                              "again, which leases the overwrite";
    // The stale path shows that titles and help are decided apart. "gone.txt" matches none of the
    // three files, so the titles carry no count, but the set of unticked paths is not empty, so
    // the help still speaks of ticked files and of adding 3.
    std::vector<Case> cases{
        {"uncommitted, one of three unticked",
         ReviewScope::uncommitted,
         {"b.txt"},
         false,
         "Amend 2 of 3",
         "Commit 2 of 3",
         true,
         true,
         someTicked,
         "Add 2 files" + lease},
        {"uncommitted, every file ticked",
         ReviewScope::uncommitted,
         {},
         false,
         "Amend",
         "Commit",
         true,
         true,
         everything,
         "Add everything uncommitted" + lease},
        {"uncommitted, a stale path unticked",
         ReviewScope::uncommitted,
         {"gone.txt"},
         false,
         "Amend",
         "Commit",
         true,
         true,
         someTicked,
         "Add 3 files" + lease},
        {"uncommitted, nothing ticked",
         ReviewScope::uncommitted,
         {"a.txt", "b.txt", "c.txt"},
         false,
         "Amend 0 of 3",
         "Commit 0 of 3",
         false,
         false,
         tickToCommit,
         "Tick the files to add to the last commit"},
        {"last commit, unchanged",
         ReviewScope::lastCommit,
         {},
         false,
         "Amend",
         "Commit",
         false,
         false,
         everything,
         keep},
        {"last commit, one unticked",
         ReviewScope::lastCommit,
         {"a.txt"},
         false,
         "Amend 2 of 3",
         "Commit 2 of 3",
         true,
         false,
         someTicked,
         keep},
        {"last commit, message edited",
         ReviewScope::lastCommit,
         {},
         true,
         "Amend",
         "Commit",
         true,
         false,
         everything,
         keep},
    };
    for (const auto& test : cases) {
        // A new rig for each case keeps the unticked paths and the message of one case out of the
        // next.
        FooterRig rig;
        auto& model = *rig.model;
        model.setScope(test.scope);
        // The rig's commit rule asks this flag and not the scope, so the two are set together. A
        // true flag on the last commit would let Commit through there.
        model.setShowsUncommitted(test.scope == ReviewScope::uncommitted);
        model.setLastCommitHash("abc1234");
        model.setFiles(footerThreeFiles());
        model.setExcludedFromCommit(test.excluded);
        if (test.edited)
            model.setCommitMessage("Edited");
        auto* amend = rig.footer->amendButton();
        auto* commit = rig.footer->commitButton();
        // A null button ends the whole test, not just this case, since the lines below dereference
        // both.
        ASSERT_TRUE(amend && commit) << test.name;
        EXPECT_EQ(amend->spokenTitle().toStdString(), test.amendTitle) << test.name;
        EXPECT_EQ(commit->spokenTitle().toStdString(), test.commitTitle) << test.name;
        EXPECT_EQ(amend->isEnabled(), test.amendEnabled) << test.name;
        EXPECT_EQ(commit->isEnabled(), test.commitEnabled) << test.name;
        EXPECT_EQ(commit->toolTip().toStdString(), test.commitHelp) << test.name;
        EXPECT_EQ(amend->toolTip().toStdString(), test.amendHelp) << test.name;
    }
}

// One button has two routes: the uncommitted scope runs the action passed in, the last commit
// scope runs the model's own amend. The counter tells them apart by staying at 1 after the second
// tap.
TEST(ReviewFooterButtons, AmendRunsTheScopesOwnAmend) {
    int screenAmends = 0;
    ReviewFooterView* footer = nullptr;
    QString busyTitle;
    ReviewFooterView::Actions actions;
    // The captured locals are declared before the rig and so outlive it. The footer pointer is
    // null until the rig has been built, so the action must not run before it is assigned.
    actions.onAmend = [&]() -> QCoro::Task<> {
        ++screenAmends;
        // Read inside the action because the busy title belongs to the time the action runs, which
        // is over when the wait below ends.
        busyTitle = footer->amendButton()->spokenTitle();
        co_return;
    };
    FooterRig rig("/nowhere", std::make_shared<FoundationProcessRunner>(), actions);
    footer = rig.footer.get();
    rig.model->setScope(ReviewScope::uncommitted);
    rig.model->setShowsUncommitted(true);
    rig.model->setFiles(footerThreeFiles());
    rig.footer->amendButton()->tap();
    // Both conditions are needed: the button may not be busy yet when the wait begins, and the
    // count goes up while the action is still running.
    EXPECT_TRUE(
        processEventsUntil([&] { return screenAmends == 1 && !rig.footer->amendButton()->isBusy(); }));
    EXPECT_EQ(busyTitle, "Amending");

    // On the last commit the model rewrites the commit itself; the screen's amend is not asked.
    rig.model->setScope(ReviewScope::lastCommit);
    rig.model->setShowsUncommitted(false);
    rig.model->setLastCommitHash("abc1234");
    // The three files are still ticked, so the changed message is what gives Amend something to do
    // on the last commit.
    rig.model->setCommitMessage("Edited");
    ASSERT_TRUE(rig.footer->amendButton()->isEnabled());
    rig.footer->amendButton()->tap();
    EXPECT_TRUE(
        processEventsUntil([&] { return !rig.model->isAmending() && !rig.footer->amendButton()->isBusy(); }));
    EXPECT_EQ(screenAmends, 1);
    EXPECT_FALSE(rig.messages().empty()); // the amend of a missing repository failed and said so
}

// A message counts as empty when it holds nothing but blanks within a line: spaces, tabs and a
// no-break space still allow a draft. A line feed or a lone combining mark already counts as text.
TEST(ReviewFooterDraft, EnabledOnlyForAnEmptyMessageOnTheUncommittedScope) {
    struct Case {
        const char* name;
        bool showsUncommitted;
        std::string message;
        bool enabled;
    };
    std::vector<Case> cases{
        {"empty", true, "", true},
        {"spaces and tabs", true, "  \t ", true},
        {"a no-break space", true, "\u00a0", true},
        {"a line feed", true, "\n", false},
        {"one visible character", true, "a", false},
        {"a combining mark", true, "\u0301", false},
        {"not the uncommitted scope", false, "", false},
    };
    FooterRig rig;
    rig.model->setScope(ReviewScope::uncommitted);
    for (const auto& test : cases) {
        // The scope stays uncommitted through the table, so in the last case, whose message is
        // empty, this flag alone turns the button off.
        rig.model->setShowsUncommitted(test.showsUncommitted);
        rig.model->setCommitMessage(test.message);
        // The static rule and the button are held to the same expected value, which catches a
        // button that is not updated when the flag or the message changes.
        EXPECT_EQ(ReviewFooterView::canDraft(test.showsUncommitted, test.message), test.enabled) << test.name;
        EXPECT_EQ(rig.footer->draftButton()->isEnabled(), test.enabled) << test.name;
    }
    EXPECT_EQ(rig.footer->draftButton()->accessibleName(), "Draft commit message");
    EXPECT_EQ(rig.footer->draftButton()->toolTip(),
              "Draft the commit message from the uncommitted diff with the on-device model; only fills an "
              "empty message");
}

TEST(ReviewFooterDraft, AModelThatDraftsNothingLeavesAnErrorAndTheMessage) {
    FooterRig rig;
    rig.model->setScope(ReviewScope::uncommitted);
    rig.model->setShowsUncommitted(true);
    // Two spaces still count as empty, so the button can be clicked, and they let the last check
    // tell an untouched message from one that was cleared.
    rig.model->setCommitMessage("  ");
    rig.footer->draftButton()->click();
    const std::string error = "app: The on-device model could not draft a commit message for these changes.";
    EXPECT_TRUE(processEventsUntil([&] { return !rig.messages().empty(); }));
    // Comparing the whole list also checks that one click reports the error once.
    EXPECT_EQ(rig.messages(), std::vector<std::string>{error});
    EXPECT_EQ(rig.model->commitMessage(), "  ");
}

// Presses the handle, moves the pointer by each step in turn (from the press point) and lets go.
void drag(MessageResizeHandle* handle, const std::vector<double>& steps) {
    QPointF start(100, 3);
    QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    for (double step : steps) {
        QPointF at = start + QPointF(0, step);
        // A move has no button of its own, so the left button is passed as held. The release is
        // the other way round: left is the button that changed and none is held any more.
        QMouseEvent move(QEvent::MouseMove, at, handle->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
    }
    // Without steps the release falls on the press point, because back() must not be called on an
    // empty vector.
    QPointF end = start + QPointF(0, steps.empty() ? 0 : steps.back());
    QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

// The pointer's distance from the press point is taken off the height at the press, so moving up
// adds. Steps of -20 and -40 give 150 + 40 = 190, not 210. Then 190 + 10.5 = 200.5 rounds to 201,
// 201 - 30.4 = 170.6 rounds to 171, the far drags stop at 600 and 90, and 90 + 15 = 105. A move of
// 9 is too short to count as a drag.
TEST(ReviewFooterResize, DragsAreClampedAndRemembered) {
    struct Case {
        const char* name;
        // Vertical offsets from the press point, down being positive; the button is let go at the
        // last one.
        std::vector<double> steps;
        double height;
    };
    // Each drag starts from the height the one before it left.
    std::vector<Case> cases{
        {"under the drag distance nothing moves", {-9}, 150},
        {"up makes it taller", {-20, -40}, 190},
        {"halves round away from zero", {-10.5}, 201},
        {"down makes it shorter", {30.4}, 171},
        {"far up stops at 600", {-1000}, 600},
        {"far down stops at 90", {2000}, 90},
        {"the next drag starts from the new height", {-15}, 105},
    };
    FooterRig rig;
    rig.model->setScope(ReviewScope::uncommitted);
    EXPECT_EQ(rig.footer->messageHeight(), 150);
    EXPECT_EQ(rig.footer->resizeHandle()->toolTip(), "Drag to resize the commit message pane");
    for (const auto& test : cases) {
        drag(rig.footer->resizeHandle(), test.steps);
        EXPECT_EQ(rig.footer->messageHeight(), test.height) << test.name;
        // The editor's real height is checked next to the reported one, so a drag that changes the
        // value without resizing the widget fails.
        EXPECT_EQ(rig.footer->bodyEditor()->height(), test.height) << test.name;
        // The base must be gone once the button is up, also after a press that was too short to
        // drag and after a drag stopped by a limit.
        EXPECT_FALSE(rig.footer->resizeHandle()->dragBase()) << test.name;
    }
    EXPECT_EQ(rig.defaults.number("reviewMessageHeight"), 105);

    // Every footer shares the one height.
    ObservableDefaults other(rig.defaults);
    // The qualified name is needed because the rig's own member called model hides the base's
    // function. The result is declared before the footer that refers to it, so it is destroyed
    // after it.
    auto second = rig.ReviewRig::model("/elsewhere");
    // This footer has its own observer over the same defaults, so the 105 has to come from the
    // stored value.
    ReviewFooterView another(*second, {}, other);
    EXPECT_EQ(another.bodyEditor()->height(), 105);
}

// These values bypass the drag, so the limits must hold when the height is read as well: 3 becomes
// 90 and 1e9 becomes 600. Text that is no number gives the starting height of 150, and 240.5 is
// not rounded as a dragged height would be.
TEST(ReviewFooterResize, AStoredHeightOutsideTheHandlesRangeIsKeptWithinIt) {
    struct Case {
        const char* name;
        nlohmann::json stored;
        double height;
    };
    std::vector<Case> cases{
        {"text", "tall", 150}, {"too small", 3, 90}, {"too large", 1e9, 600}, {"in range", 240.5, 240.5}};
    for (const auto& test : cases) {
        FooterRig rig;
        // The footer already exists at this point, so it has to pick up a value stored after it
        // was built.
        rig.defaults.set("reviewMessageHeight", test.stored);
        EXPECT_EQ(rig.footer->messageHeight(), test.height) << test.name;
    }
}

// A repository with two changed files and a new one, on the uncommitted scope.
struct ChangedRepository {
    GitSandbox sandbox;
    // Initialised from the sandbox, so it must stay declared after it.
    std::string path = sandbox.makeRepository("work").path;

    ChangedRepository() {
        // Committed first, so that rewriting b.txt below makes it a modified file while new.txt
        // stays untracked.
        sandbox.commitFile(path, "b.txt", "b\n", "Add b");
        writeFile(path + "/README", "hello\nchanged\n");
        writeFile(path + "/b.txt", "b\nchanged\n");
        writeFile(path + "/new.txt", "new\n");
    }

    // Cuts git's output at line feeds and keeps empty lines: "a\n\nb\n" gives "a", "" and "b".
    // Text after the last line feed would be dropped, so it suits commands that end their lines
    // with one.
    std::vector<std::string> lines(std::vector<std::string> words) const {
        auto output = sandbox.git(path, std::move(words));
        std::vector<std::string> found;
        std::size_t start = 0;
        for (auto end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
            found.push_back(output.substr(start, end - start));
            start = end + 1;
        }
        return found;
    }
};

// Follows a commit from end to end: ticks and typed text in the footer, the tap, the action's git
// call and the reload. Git itself is then asked what was committed and what was left.
TEST(ReviewFooterCommit, CommitsOnlyTheTickedFilesOfARealRepository) {
    ChangedRepository repository;
    ReviewModel* model = nullptr;
    ReviewFooterView* footer = nullptr;
    QString busyTitle;
    GitClient git(std::make_shared<FoundationProcessRunner>(), [] { return true; });
    // The screen's commit of the ticked files: every change when nothing is unticked.
    ReviewFooterView::Actions actions;
    actions.onCommit = [&]() -> QCoro::Task<> {
        busyTitle = footer->commitButton()->spokenTitle();
        auto paths = model->pathsToCommit();
        if (paths.empty())
            git.commitAll(model->worktreePath(), model->commitMessage());
        else
            git.commit(model->worktreePath(), paths, model->commitMessage());
        // After the commit b.txt is the one file left. Were it still unticked, the title would
        // show a count and not return to the plain "Commit" that the last check waits for.
        model->setExcludedFromCommit({});
        auto reloading = model->reload();
        co_await reloading;
    };
    FooterRig rig(repository.path, std::make_shared<FoundationProcessRunner>(), actions);
    model = rig.model.get();
    footer = rig.footer.get();
    model->setScope(ReviewScope::uncommitted);
    // The files come from the repository here and not from setFiles, so the reload has to finish
    // before ticks and titles can be checked.
    await(model->reload());
    ASSERT_EQ(paths(model->files()), (std::vector<std::string>{"README", "b.txt", "new.txt"}));

    model->setCommitting(false, "b.txt");
    QTest::keyClicks(rig.footer->subjectField(), QStringLiteral("Commit the ticked ones"));
    type(rig.footer->bodyEditor(), QStringLiteral("Körper"));
    auto* commit = rig.footer->commitButton();
    EXPECT_EQ(commit->spokenTitle(), "Commit 2 of 3");
    ASSERT_TRUE(commit->isEnabled());
    commit->tap();
    // The button is fetched again on each turn, and a null one just means waiting on. The file
    // list shrinking to b.txt shows that the reload after the commit has arrived too.
    ASSERT_TRUE(processEventsUntil([&] {
        return rig.footer->commitButton() && !rig.footer->commitButton()->isBusy() &&
               paths(model->files()) == std::vector<std::string>{"b.txt"};
    }));

    EXPECT_EQ(busyTitle, "Commit 2 of 3"); // the commit button keeps its title while it works
    // The empty format suppresses the commit's header, so the output is the file names alone.
    EXPECT_EQ(repository.lines({"show", "--name-only", "--format=", "HEAD"}),
              (std::vector<std::string>{"README", "new.txt"}));
    // The message ends with its own line feed and log adds another, hence the empty last line.
    EXPECT_EQ(repository.lines({"log", "-1", "--format=%B"}),
              (std::vector<std::string>{"Commit the ticked ones", "", "Körper", ""}));
    // The blank first column means nothing is staged and the M in the second is a change in the
    // working tree, so b.txt was neither committed nor left in the index.
    EXPECT_EQ(repository.lines({"status", "--porcelain"}), (std::vector<std::string>{" M b.txt"}));
    EXPECT_TRUE(processEventsUntil([&] { return rig.footer->commitButton()->spokenTitle() == "Commit"; }));
}

TEST(ReviewFooterPicture, CountersNearAndPastTheGuides) {
    FooterRig near, past;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (auto* rig : {&near, &past}) {
        rig->model->setScope(ReviewScope::uncommitted);
        rig->model->setShowsUncommitted(true);
        rig->model->setFiles(footerThreeFiles());
        rig->model->setCommitting(false, "c.txt");
        rig->defaults.set("reviewMessageHeight", 90);
    }
    // Exactly 50 and 72 characters, where the counters must not be red yet. The short second line
    // does not lower the body's count, which is that of the longest line.
    near.model->setCommitMessage(std::string(50, 'n') + "\n\n" + repeated("e\u0301", 72) + "\nShort line");
    // A subject of 55 characters and a body line of 73, so both counters are past their guides.
    // The control characters and the emoji are there for the picture.
    past.model->setCommitMessage("Ünïcödé subject that runs past the fifty-column 🎉 guide\n\n" +
                                 std::string(73, 'b') + "\n\x1b[31mcontrol\x07 characters");
    past.model->setStatus("Nothing ticked to commit.");
    for (auto* rig : {&near, &past}) {
        // A parent deletes its children, and the window is destroyed before the rigs because it is
        // declared after them. The footer must therefore be detached before the test ends, or it
        // would be deleted a second time by its unique_ptr.
        rig->footer->setParent(&window);
        column->addWidget(rig->footer.get());
    }
    column->addStretch(1);
    window.resize(760, 480);
    window.show();
    EXPECT_FALSE(FooterRig::isRed(near.footer->subjectCounter()));
    EXPECT_FALSE(FooterRig::isRed(near.footer->bodyCounter()));
    EXPECT_TRUE(FooterRig::isRed(past.footer->subjectCounter()));
    EXPECT_TRUE(FooterRig::isRed(past.footer->bodyCounter()));
    snapshot(window, QStringLiteral("CommitFooter"));
    // The rigs own their footers.
    for (auto* rig : {&near, &past})
        rig->footer->setParent(nullptr);
}

// Light and dark, in a window whose palette is not the application's: Amend and Commit read as enabled
// with files ticked and as disabled with none, and the message fields take the window's colours, also
// after the window changes its palette.
TEST(ReviewFooterPicture, ButtonsLookAsEnabledAsTheyAreLightAndDark) {
    FooterRig ticked, unticked;
    QWidget window;
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (auto* rig : {&ticked, &unticked}) {
        rig->model->setScope(ReviewScope::uncommitted);
        rig->model->setShowsUncommitted(true);
        rig->model->setFiles(footerThreeFiles());
        rig->model->setCommitMessage("Teach the parser about tabs\n\nTabs are indentation now.");
        // 60 lies under the lower limit of 90, so the panes are shown at 90.
        rig->defaults.set("reviewMessageHeight", 60);
        rig->footer->setParent(&window);
        column->addWidget(rig->footer.get());
    }
    unticked.model->setExcludedFromCommit({"a.txt", "b.txt", "c.txt"});
    window.resize(640, 420);
    window.show();
    // Dark comes twice so that the change from light to dark is checked as well as the one from
    // dark to light.
    for (bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window.setPalette(dark ? darkPalette() : QPalette());
        // Lets the palette change and the repaints it causes work through before colours are read
        // and the picture is taken.
        QCoreApplication::processEvents();
        const QPalette expected = window.palette();
        auto picture = snapshot(window, dark ? QStringLiteral("CommitFooterButtonsDark")
                                             : QStringLiteral("CommitFooterButtonsLight"));
        // A title's strength: how far its ink stands from the face, against the full text colour's.
        auto strength = [&](QWidget* button, QColor text) {
            // Trimming 4 pixels from each side keeps the button's border and corners out of the
            // measured colours.
            auto area = areaIn(*button, window).adjusted(4, 4, -4, -4);
            auto face = commonColour(picture, area);
            // A result of 1 means the ink is as far from the face as the full text colour;
            // distances of 120 and 240 give 0.5. The lower bound of 1 prevents a division by zero
            // when text and face have the same colour, and the cast prevents an integer division.
            return colourDistance(strongestInk(picture, area, face), face) /
                   static_cast<double>(std::max(colourDistance(text, face), 1));
        };
        for (auto* rig : {&ticked, &unticked}) {
            const bool enabled = rig == &ticked;
            SCOPED_TRACE(enabled ? "files ticked" : "nothing ticked");
            auto* amend = rig->footer->amendButton();
            auto* commit = rig->footer->commitButton();
            ASSERT_TRUE(amend && commit);
            EXPECT_EQ(amend->isEnabled(), enabled);
            EXPECT_EQ(commit->isEnabled(), enabled);
            auto amendStrength = strength(amend, expected.color(QPalette::ButtonText));
            // An enabled Commit is filled with the highlight colour, so its title is measured
            // against the highlighted text. This value counts for the enabled state; a disabled
            // Commit is measured again below against the ordinary button text.
            auto commitStrength = strength(commit, expected.color(QPalette::HighlightedText));
            if (enabled) {
                // The bound is under 1 because smoothed edges of thin strokes may not reach the
                // full text colour.
                EXPECT_GT(amendStrength, 0.85);
                EXPECT_GT(commitStrength, 0.85);
                EXPECT_EQ(commit->palette().color(QPalette::Button), expected.color(QPalette::Highlight));
            } else {
                // Faded, yet readable.
                for (double faded : {amendStrength, strength(commit, expected.color(QPalette::ButtonText))}) {
                    // The gap between this bound and the 0.85 asked of enabled titles keeps the
                    // two states apart to the eye.
                    EXPECT_LT(faded, 0.6);
                    EXPECT_GT(faded, 0.15);
                }
            }
            // The message fields draw the window's text colour over the window.
            EXPECT_EQ(rig->footer->subjectField()->palette().color(QPalette::Text),
                      expected.color(QPalette::Text));
            // The editor draws its text on the viewport, a widget with a palette of its own, so
            // that is the palette to check.
            EXPECT_EQ(rig->footer->bodyEditor()->viewport()->palette().color(QPalette::Text),
                      expected.color(QPalette::Text));
            auto field = areaIn(*rig->footer->subjectField(), window);
            EXPECT_LE(colourDistance(commonColour(picture, field), expected.color(QPalette::Window)), 8);
            auto subjectInk = strongestInk(picture, field, expected.color(QPalette::Window));
            // The ink is allowed more deviation than the background, 40 against 8, since smoothing
            // blends thin strokes with what lies behind them.
            EXPECT_LE(colourDistance(subjectInk, expected.color(QPalette::Text)), 40)
                << subjectInk.name().toStdString();
        }
    }
    // Detached before the window is destroyed, as it would otherwise delete footers that the rigs
    // own.
    for (auto* rig : {&ticked, &unticked})
        rig->footer->setParent(nullptr);
}

} // namespace

// A failure's reason too long for the room between the counters and the buttons of a narrow footer is
// shown whole, wrapped on lines under the row; a short status stays in the row.
TEST(ReviewFooterPicture, AFailuresWholeReasonIsReadableInANarrowFooter) {
    const std::string failure = "Commit failed: Author identity unknown (fatal: unable to auto-detect email "
                                "address (got 'ann@workstation.(none)'))";
    struct Case {
        const char* name;
        std::string status;
        int width;
        bool inRow;
    };
    // The same failure text is tried at 520 and at 1600 pixels, so the room available decides
    // where it goes, not the fact that it reports a failure.
    const std::vector<Case> cases{
        {"a failure, narrow", failure, 520, false},
        {"a failure, wide", failure, 1600, true},
        {"a short status", "Nothing ticked to commit.", 720, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FooterRig rig;
        rig.model->setScope(ReviewScope::uncommitted);
        rig.model->setShowsUncommitted(true);
        rig.model->setFiles(footerThreeFiles());
        rig.model->setCommitMessage("Add the answer");
        rig.defaults.set("reviewMessageHeight", 60);
        // Set before the window gets its width, so the label's place has to follow the later
        // layout.
        rig.model->setStatus(test.status);
        QWidget window;
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        rig.footer->setParent(&window);
        column->addWidget(rig.footer.get());
        column->addStretch(1);
        window.resize(test.width, 320);
        window.show();
        QCoreApplication::processEvents();

        auto* label = rig.footer->statusLabel();
        ASSERT_TRUE(label->isVisibleTo(&window));
        EXPECT_EQ(label->text().toStdString(), test.status);
        // Being a descendant of the action row is what tells a status in the row from one placed
        // under it.
        EXPECT_EQ(rig.footer->actionRow()->isAncestorOf(label), test.inRow);
        // All of the text fits the label as it is drawn: nothing of it is cut.
        const int flags = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
        // The rectangle has the label's real width and practically no limit in height, so wrapped
        // text takes as many lines as it needs and the height check finds a cut. Without wrapping,
        // the text stays on its line and the width check does.
        const auto needed =
            label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000), flags, label->text());
        EXPECT_LE(needed.width(), label->width());
        EXPECT_LE(needed.height(), label->height());
        EXPECT_TRUE(window.rect().contains(areaIn(*label, window)));
        // The loop variable is a reference into the vector, so the pointer difference is the
        // case's index and the pictures are numbered 0 to 2. A copy would break this.
        const auto picture =
            snapshot(window, QStringLiteral("CommitFooterStatus%1").arg(&test - cases.data()));
        expectDrawn(picture, window, {label, rig.footer->commitButton()}, test.name);
        // Done in each round, because the window goes at the end of the loop body, before the rig
        // that owns the footer.
        rig.footer->setParent(nullptr);
    }
}
