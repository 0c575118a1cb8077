// The line commands, driven by key presses on the widget: text and selection before, after, and the
// text after one undo (each command is exactly one undo step).

#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeatureTests/Editor/EditorTestSupport.h"
#include "TestSupport/TestApplication.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::exactText;
using corvanta::testing::marked;
using corvanta::testing::setMarked;

namespace {

// In before and after, "|" is the caret and "«»" enclose the selection; they are not part of the
// text. With no language there is no comment marker to toggle. With no unit the view derives one
// from the text: lines indented by 4 and 8 spaces give 4, a line starting with a tab gives a tab,
// and a text without indentation gives 2 spaces.
struct CommandCase {
    const char* name;
    QString before;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString after;
    std::optional<SyntaxLanguage> language = std::nullopt;
    std::optional<std::string> unit = std::nullopt;
};

// GoogleTest prints a parameter through this operator, so a failing case is reported by its name
// instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const CommandCase& item) {
    return out << item.name;
}

constexpr auto none = Qt::NoModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto alt = Qt::AltModifier;
const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr auto shift = Qt::ShiftModifier;

class LineCommandKeys : public ::testing::TestWithParam<CommandCase> {
protected:
    // Widgets can only be created once a QApplication exists, so it is obtained before the test
    // body builds its view.
    void SetUp() override { corvanta::testing::testApplication(); }
};

// Each case gets a new view, one key press and a comparison of text and selection together. For
// example "ab|cd" with a unit of four spaces becomes "ab    |cd": the whole unit goes in at the
// caret, not just the two spaces that would reach column 4. After the undo only the text is
// compared, not the selection.
TEST_P(LineCommandKeys, ChangeTextAndSelectionInOneUndoStep) {
    const CommandCase& item = GetParam();
    EditingTextView view;
    view.resize(600, 300);
    view.setLanguage(item.language);
    view.setConfiguredIndentUnit(item.unit);
    setMarked(view, item.before);
    // Read back from the view after the marks have been turned into a caret or selection, so it is
    // the plain text that the undo has to restore.
    const QString textBefore = exactText(view);

    // The key goes through the widget's own event handling, so a case covers the mapping from key
    // to command as well as the command. Shift-Tab is sent as Key_Backtab with Shift, the form in
    // which Qt reports it.
    QTest::keyClick(&view, item.key, item.modifiers);

    EXPECT_EQ(marked(view).toStdString(), item.after.toStdString());
    // A command without effect must not leave an empty undo step, or the user's next undo would
    // seem to do nothing. This also relies on setMarked leaving nothing to undo. The return is
    // needed because the checks below expect a step to take back.
    if (exactText(view) == textBefore) {
        EXPECT_FALSE(view.document()->isUndoAvailable())
            << "a command that changed nothing left an undo step";
        return;
    }
    view.undo();
    EXPECT_EQ(exactText(view).toStdString(), textBefore.toStdString());
    // Text that is right after one undo is not enough: a further step left behind would mean that
    // the command was recorded in several pieces.
    EXPECT_FALSE(view.document()->isUndoAvailable()) << "the command took more than one undo step";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, LineCommandKeys, ::testing::Values(
    // Tab and Shift-Tab.
    CommandCase{"tabAtCaretInsertsTheUnit", "ab|cd", Qt::Key_Tab, none, "ab    |cd", {}, "    "},
    CommandCase{"tabIndentsEveryTouchedLine", "a«b\ncd\ne»f\ng", Qt::Key_Tab, none, "«  ab\n  cd\n  ef»\ng", {}, "  "},
    CommandCase{"tabSkipsEmptyLines", "«a\n\nb»", Qt::Key_Tab, none, "«\ta\n\n\tb»", {}, "\t"},
    CommandCase{"tabSelectionEndingAfterLineFeed", "«a\n»b", Qt::Key_Tab, none, "«  a»\nb", {}, "  "},
    CommandCase{"derivedUnitIsTheCommonStep", "«a»\n    b\n        c", Qt::Key_Tab, none, "«    a»\n    b\n        c"},
    CommandCase{"derivedUnitIsATab", "«a»\n\tb", Qt::Key_Tab, none, "«\ta»\n\tb"},
    CommandCase{"derivedUnitIsAtLeastTwo", "|a", Qt::Key_Tab, none, "  |a"},
    CommandCase{"backtabDedentsShortIndentation", "  x|", Qt::Key_Backtab, shift, "x|", {}, "    "},
    CommandCase{"backtabRemovesTheUnit", "«    a\n      b»", Qt::Key_Backtab, shift, "«a\n  b»", {}, "    "},
    CommandCase{"backtabCaretInIndentationStaysInLine", "x\n  |  y", Qt::Key_Backtab, shift, "x\n|y", {}, "    "},
    CommandCase{"backtabOnUnindentedChangesNothing", "a|b", Qt::Key_Backtab, shift, "a|b", {}, "    "},
    // Return.
    CommandCase{"returnKeepsIndentation", "    ab|cd", Qt::Key_Return, none, "    ab\n    |cd"},
    CommandCase{"returnInsideIndentationCopiesWhatIsBefore", "  |  x", Qt::Key_Return, none, "  \n  |  x"},
    CommandCase{"returnWithTabs", "\t\tx|", Qt::Key_Return, none, "\t\tx\n\t\t|"},
    CommandCase{"returnDoesNotGrowAfterBrace", "  f() {|", Qt::Key_Return, none, "  f() {\n  |"},
    CommandCase{"returnReplacesTheSelection", "  a«bc»d", Qt::Key_Return, none, "  a\n  |d"},
    CommandCase{"enterOnTheKeypad", "  a|", Qt::Key_Enter, Qt::KeypadModifier, "  a\n  |"},
    CommandCase{"shiftReturnIsALineFeedToo", "  a|", Qt::Key_Return, shift, "  a\n  |"},
    // Comments.
    CommandCase{"commentPython", "«a\n  b»", Qt::Key_Slash, ctrl, "«# a\n#   b»", SyntaxLanguage::python},
    CommandCase{"uncommentPython", "«# a\n#   b»", Qt::Key_Slash, ctrl, "«a\n  b»", SyntaxLanguage::python},
    CommandCase{"commentCppAtCommonIndent", "  «a\n    b»", Qt::Key_Slash, ctrl, "«  // a\n  //   b»", SyntaxLanguage::cpp},
    CommandCase{"commentCaretKeepsColumn", "ab|c", Qt::Key_Slash, ctrl, "// ab|c", SyntaxLanguage::swift},
    CommandCase{"commentJsonChangesNothing", "a|b", Qt::Key_Slash, ctrl, "a|b", SyntaxLanguage::json},
    CommandCase{"commentWithoutLanguageChangesNothing", "a|b", Qt::Key_Slash, ctrl, "a|b"},
    CommandCase{"commentOnlyEmptyLinesChangesNothing", "«\n»", Qt::Key_Slash, ctrl, "«\n»", SyntaxLanguage::shell},
    // Duplicate.
    CommandCase{"duplicateLastLineWithoutLineFeed", "x\nab|c", Qt::Key_D, ctrl, "x\nabc\nab|c"},
    CommandCase{"duplicateLineWithLineFeed", "a|b\nc", Qt::Key_D, ctrl, "ab\na|b\nc"},
    CommandCase{"duplicateSelectionMovesIntoCopy", "«a\nb»\nc", Qt::Key_D, ctrl, "a\nb\n«a\nb»\nc"},
    CommandCase{"duplicateEmptyText", "|", Qt::Key_D, ctrl, "\n|"},
    // Delete.
    CommandCase{"deleteLastLineTakesLineFeedBefore", "a\nb|", Qt::Key_K, ctrlShift, "a|"},
    CommandCase{"deleteOnlyLineEmptiesText", "ab|", Qt::Key_K, ctrlShift, "|"},
    CommandCase{"deleteMiddleLines", "a\n«b\nc»\nd", Qt::Key_K, ctrlShift, "a\n|d"},
    CommandCase{"deleteFirstLine", "a|\nb", Qt::Key_K, ctrlShift, "|b"},
    CommandCase{"deleteInEmptyTextChangesNothing", "|", Qt::Key_K, ctrlShift, "|"},
    // Move.
    CommandCase{"moveUpOnFirstLineChangesNothing", "a|\nb", Qt::Key_Up, alt, "a|\nb"},
    CommandCase{"moveDownOnLastLineChangesNothing", "a\nb|", Qt::Key_Down, alt, "a\nb|"},
    CommandCase{"moveDownTwoOfFive", "1\n«2\n3»\n4\n5", Qt::Key_Down, alt, "1\n4\n«2\n3»\n5"},
    CommandCase{"moveUpTwoOfFive", "1\n«2\n3»\n4\n5", Qt::Key_Up, alt, "«2\n3»\n1\n4\n5"},
    CommandCase{"moveUpLastLineKeepsNoFinalLineFeed", "a\nb|", Qt::Key_Up, alt, "«b»\na"},
    CommandCase{"moveDownOntoLastLine", "a|\nb", Qt::Key_Down, alt, "b\n«a»"},
    CommandCase{"moveUpEmptyLastLine", "a\n|", Qt::Key_Up, alt, "|\na"},
    CommandCase{"moveDownKeepsFinalLineFeed", "a|\nb\n", Qt::Key_Down, alt, "b\n«a»\n"},
    CommandCase{"moveOnTheKeypadArrows", "a\nb|", Qt::Key_Up, alt | Qt::KeypadModifier, "«b»\na"}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// Outside text: the commands must keep every character they do not mean to change.
INSTANTIATE_TEST_SUITE_P(
    HostileText, LineCommandKeys,
    ::testing::Values(
        CommandCase{"nulSurvivesDuplicate", QString::fromUtf16(u"a\0b|", 4), Qt::Key_D, ctrl,
                    QString::fromUtf16(u"a\0b\na\0b|", 8)},
        CommandCase{"lineSeparatorStaysInsideItsLine", QString::fromUtf16(u"x\na\u2028b|"), Qt::Key_Up, alt,
                    QString::fromUtf16(u"«a\u2028b»\nx")},
        CommandCase{"nextLineStaysInsideItsLine", QString::fromUtf16(u"«a\u0085b»"), Qt::Key_Slash, ctrl,
                    QString::fromUtf16(u"«# a\u0085b»"), SyntaxLanguage::ruby},
        CommandCase{"combiningMarkAtLineStart", QString::fromUtf16(u"«\u0301a\n \u0301b»"), Qt::Key_Tab, none,
                    QString::fromUtf16(u"«  \u0301a\n   \u0301b»"), std::nullopt, "  "},
        // The space under the mark is no indentation: only the first space goes.
        CommandCase{"combiningMarkAfterIndentDedents", QString::fromUtf16(u"  \u0301a|"), Qt::Key_Backtab,
                    shift, QString::fromUtf16(u" \u0301a|"), std::nullopt, "  "},
        CommandCase{"astralCharactersKeepTheirPairs", QString::fromUtf16(u"\U0001F600|\n\U0001F601"),
                    Qt::Key_Down, alt, QString::fromUtf16(u"\U0001F601\n«\U0001F600»")},
        CommandCase{"loneSurrogateLineIsLeftAlone",
                    QString::fromUtf16(u"«a") + QChar(0xD800) + QString::fromUtf16(u"b»"), Qt::Key_Slash,
                    ctrl, QString::fromUtf16(u"«a") + QChar(0xD800) + QString::fromUtf16(u"b»"),
                    SyntaxLanguage::python},
        CommandCase{"noBreakSpaceIsKept", QString::fromUtf16(u"\u00A0a|"), Qt::Key_D, ctrl,
                    QString::fromUtf16(u"\u00A0a\n\u00A0a|")}),
    [](const auto& info) { return info.param.name; });

// Tests the mapping alone, on events that are never sent to a widget, which is why no application
// is set up. The keypad and group switch flags are dropped before comparing, and the remaining
// modifiers must be equal to the command's: Ctrl+Slash with the keypad flag is still
// toggleComment, while Ctrl+Alt+Slash is no command.
TEST(EditingTextViewKeys, ModifiersMatchExactlyIgnoringKeypadAndGroupSwitch) {
    using enum EditingTextView::LineCommand;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Empty means that the key press is no line command.
        std::optional<EditingTextView::LineCommand> command;
    };
    const Case cases[] = {
        {Qt::Key_Tab, none, tab},
        {Qt::Key_Tab, ctrl, std::nullopt},
        {Qt::Key_Backtab, shift, backtab},
        {Qt::Key_Backtab, ctrlShift, std::nullopt},
        {Qt::Key_Return, none, newline},
        {Qt::Key_Return, ctrl, std::nullopt},
        {Qt::Key_Enter, Qt::KeypadModifier, newline},
        {Qt::Key_Slash, ctrl, toggleComment},
        {Qt::Key_Slash, ctrl | Qt::KeypadModifier, toggleComment},
        {Qt::Key_Slash, ctrl | alt, std::nullopt},
        {Qt::Key_Slash, ctrl | Qt::MetaModifier, std::nullopt},
        {Qt::Key_Slash, none, std::nullopt},
        {Qt::Key_D, ctrl, duplicate},
        {Qt::Key_D, ctrl | Qt::GroupSwitchModifier, duplicate},
        {Qt::Key_D, ctrlShift, std::nullopt},
        {Qt::Key_K, ctrlShift, deleteLines},
        {Qt::Key_K, ctrl, std::nullopt},
        {Qt::Key_K, ctrlShift | alt, std::nullopt},
        {Qt::Key_Up, alt, moveUp},
        {Qt::Key_Down, alt, moveDown},
        {Qt::Key_Down, alt | Qt::KeypadModifier, moveDown},
        {Qt::Key_Up, ctrl, std::nullopt},
        {Qt::Key_Down, alt | shift, std::nullopt},
        {Qt::Key_Left, alt, std::nullopt},
    };
    for (const Case& item : cases) {
        QKeyEvent event(QEvent::KeyPress, item.key, item.modifiers);
        EXPECT_EQ(EditingTextView::lineCommand(event), item.command)
            << static_cast<int>(item.key) << " " << item.modifiers.toInt();
    }
}

class EditingTextViewCommands : public ::testing::Test {
protected:
    void SetUp() override { corvanta::testing::testApplication(); }
};

// The text gives every key something to do if the view were editable: the selected lines are
// indented for Shift-Tab, have a neighbour on both sides for the moves, and Python has a comment
// marker. An unchanged text therefore shows that the read-only state stopped the command.
TEST_F(EditingTextViewCommands, ReadOnlyViewChangesNothing) {
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
        {Qt::Key_Tab, none}, {Qt::Key_Backtab, shift}, {Qt::Key_Return, none}, {Qt::Key_Slash, ctrl},
        {Qt::Key_D, ctrl},   {Qt::Key_K, ctrlShift},   {Qt::Key_Up, alt},      {Qt::Key_Down, alt}};
    for (auto [key, modifiers] : keys) {
        // A new view for each key, so one key's effect cannot carry over into the check of the
        // next.
        EditingTextView view;
        view.setLanguage(SyntaxLanguage::python);
        setMarked(view, "  a\n  «b\n  c»\nd");
        // Set after the text and selection are in place, so only the key press meets the read-only
        // state.
        view.setReadOnly(true);
        QTest::keyClick(&view, key, modifiers);
        EXPECT_EQ(marked(view).toStdString(), "  a\n  «b\n  c»\nd") << static_cast<int>(key);
        EXPECT_FALSE(view.document()->isUndoAvailable());
    }
}

// Calls perform directly, without the key mapping. An empty document still has one line for a
// command to work on, which makes it the edge case for commands that look at a line's neighbours
// or its line feed.
TEST_F(EditingTextViewCommands, EveryCommandOnAnEmptyTextKeepsTheTextWhole) {
    for (auto command : {EditingTextView::LineCommand::tab, EditingTextView::LineCommand::backtab,
                         EditingTextView::LineCommand::newline, EditingTextView::LineCommand::toggleComment,
                         EditingTextView::LineCommand::duplicate, EditingTextView::LineCommand::deleteLines,
                         EditingTextView::LineCommand::moveUp, EditingTextView::LineCommand::moveDown}) {
        EditingTextView view;
        view.setLanguage(SyntaxLanguage::cpp);
        view.perform(command);
        // Only white space is allowed to appear, not an exactly empty text, because some commands
        // rightly add some: duplicating the empty line leaves one line feed, and Tab inserts an
        // indentation unit.
        EXPECT_TRUE(exactText(view).trimmed().isEmpty());
        // The caret may stand after the last character but not beyond it, also when the command
        // has shortened or replaced the text.
        EXPECT_LE(view.textCursor().position(), exactText(view).size());
    }
}

// The selection mixes indentations of 0, 2 and 4 spaces with an empty line, so the second toggle
// has to remove exactly what the first one added. It also needs the selection left by the first
// toggle to cover the same lines still.
TEST_F(EditingTextViewCommands, SecondCommentRestoresTheLinesExactly) {
    EditingTextView view;
    view.setLanguage(SyntaxLanguage::python);
    setMarked(view, "«a\n  b\n\n    c»\nd");
    const QString original = exactText(view);
    view.toggleComment();
    // Without this, two toggles that both did nothing would pass the comparison at the end.
    EXPECT_NE(exactText(view), original);
    view.toggleComment();
    EXPECT_EQ(exactText(view).toStdString(), original.toStdString());
}

// The long line has 205,002 characters: 200,000 letters, a space and a tab, then 5,000 accented
// letters. The caret is on "short", so moving up carries that line across the long one. The move
// back down works only if the caret went along with its line.
TEST_F(EditingTextViewCommands, MovingAcrossAVeryLongLineKeepsEveryCharacter) {
    EditingTextView view;
    view.resize(400, 200);
    const QString longLine = QString(200000, QLatin1Char('x')) + QStringLiteral(" \t") + QString(5000, u'é');
    setMarked(view, longLine + QStringLiteral("\nshort|"));
    view.moveLines(true);
    EXPECT_EQ(exactText(view), QStringLiteral("short\n") + longLine);
    view.moveLines(false);
    EXPECT_EQ(exactText(view), longLine + QStringLiteral("\nshort"));
}

// Before triggering a shortcut, Qt sends the focused widget a ShortcutOverride event. If the
// widget accepts it, the key arrives there as an ordinary key press and the shortcut does not
// fire.
TEST_F(EditingTextViewCommands, CommandKeysWinOverApplicationShortcutsWhileFocused) {
    EditingTextView view;
    for (auto [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Slash, ctrl}, {Qt::Key_D, ctrl}, {Qt::Key_K, ctrlShift}, {Qt::Key_Up, alt}}) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
        // A new event starts out accepted, so without this the check below would pass even if the
        // view never looked at the event.
        override.ignore();
        QApplication::sendEvent(&view, &override);
        EXPECT_TRUE(override.isAccepted()) << static_cast<int>(key);
    }
    // The opposite case: a key that is no line command has to stay ignored, or the application's
    // own shortcut for it would stop working whenever the editor has focus.
    QKeyEvent plain(QEvent::ShortcutOverride, Qt::Key_F5, none);
    plain.ignore();
    QApplication::sendEvent(&view, &plain);
    EXPECT_FALSE(plain.isAccepted());
}

} // namespace

namespace {

// Every command at every caret and over a spread of selections of a text full of odd characters:
// one undo gives the text back exactly and nothing more is left to undo.
TEST(EditingTextViewHostileText, EveryCommandUndoesToTheExactText) {
    // This test has no fixture, so it obtains the application itself before creating the view.
    corvanta::testing::testApplication();
    // The NUL is appended as a single character because fromUtf16 without a length stops at the
    // first one. The rest mixes several kinds of line end and separator, noncharacters, a
    // combining mark and a surrogate pair.
    const QString odd =
        QString::fromUtf16(u"\tif (a) {\r\n  b\u2028c\rd\u0085e\u2029\uFDD0f\uFDD1\n \u0301g") +
        QChar(u'\0') + QString::fromUtf16(u"\U0001F600 h\n\n    i");
    EditingTextView view;
    view.resize(300, 200);
    view.setLanguage(SyntaxLanguage::cpp);
    view.setPlainText(odd);
    // The comparisons use what the view holds after loading, not the string above, so whatever
    // loading does to the mixed line ends is not counted against a command.
    const QString loaded = exactText(view);
    const int length = static_cast<int>(loaded.size());
    using enum EditingTextView::LineCommand;
    for (auto command : {tab, backtab, newline, toggleComment, duplicate, deleteLines, moveUp, moveDown}) {
        // The range includes length itself, the caret after the last character. Positions count
        // UTF-16 units, so one anchor falls between the two halves of the surrogate pair.
        for (int anchor = 0; anchor <= length; ++anchor) {
            // Gives a bare caret, a short selection forwards, one to the end and one backwards to
            // the start. Anchor 5 is tried with 5, 8, length and 0; near the end the short one is
            // cut off at length.
            for (int position : {anchor, std::min(anchor + 3, length), length, 0}) {
                // Loading the text again also empties the undo history, so the checks below see
                // only the steps of this one command.
                view.setPlainText(loaded);
                QTextCursor cursor(view.document());
                cursor.setPosition(anchor);
                cursor.setPosition(position, QTextCursor::KeepAnchor);
                view.setTextCursor(cursor);
                view.perform(command);
                if (exactText(view) == loaded) {
                    EXPECT_FALSE(view.document()->isUndoAvailable());
                    // With nothing to undo, the steps below do not apply.
                    continue;
                }
                view.undo();
                // Stops at the first failure, since one faulty command would otherwise report
                // again for a great many selections.
                ASSERT_EQ(exactText(view), loaded)
                    << static_cast<int>(command) << " " << anchor << "-" << position;
                ASSERT_FALSE(view.document()->isUndoAvailable());
            }
        }
    }
}

} // namespace
