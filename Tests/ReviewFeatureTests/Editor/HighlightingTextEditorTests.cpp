// The highlighting editor: whole-document colouring after edits, the indentation rules, the one-time
// jump, the remembered scroll position, and find with its pause, driven by running the pending find
// instead of waiting for the timer.

#include "CorvantaUI/Controls/FindBar.h"
#include "ReviewFeature/Editor/DocumentHighlighter.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/EditorScrollPositions.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"
#include "ReviewFeature/Editor/LineNumberRuler.h"
#include "TestSupport/TestApplication.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Kind = SyntaxToken::Kind;
using Fields = HighlightingTextEditor::Fields;

// Tests of the editor share three helpers. typeAt() sends key presses through the widget as a user
// would, colourAt() reads the colour that was laid over the text, and colourOf() gives the colour
// a token kind should have, so no test names a colour value.
class HighlightingEditor : public ::testing::Test {
protected:
    void SetUp() override { corvanta::testing::testApplication(); }

    static Fields cpp() {
        Fields fields;
        fields.language = SyntaxLanguage::cpp;
        return fields;
    }

    // The colour drawn at a position of the document; none for the text colour.
    static std::optional<QColor> colourAt(const HighlightingTextEditor& editor, int position) {
        // Format ranges count from the start of their block, so the document position is first
        // made relative to it.
        const QTextBlock block = editor.textView().document()->findBlock(position);
        const int offset = position - block.position();
        std::optional<QColor> colour;
        // The highlighter lays its colours over the block's layout and not into the document's own
        // formats, so this is where they are found. If several ranges cover the position, the last
        // one wins.
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (range.start <= offset && offset < range.start + range.length &&
                range.format.hasProperty(QTextFormat::ForegroundBrush))
                colour = range.format.foreground().color();
        return colour;
    }

    static std::optional<QColor> colourOf(Kind kind) {
        // Uses the same palette as the running application, so the comparison holds for light and
        // dark themes alike.
        return DocumentHighlighter::colour(kind, QGuiApplication::palette());
    }

    static void typeAt(HighlightingTextEditor& editor, int position, const QString& text) {
        QTextCursor cursor = editor.textView().textCursor();
        // Setting a plain position also drops any selection, so the typed text replaces nothing.
        cursor.setPosition(position);
        editor.textView().setTextCursor(cursor);
        QTest::keyClicks(&editor.textView(), text);
    }

    InMemoryUserDefaults defaults;
};

TEST_F(HighlightingEditor, AnEditThatOpensABlockCommentRecoloursTheLinesAfterIt) {
    const QString text = QStringLiteral("return 1;\nx = 2; // ends */\nreturn 3;\n");
    HighlightingTextEditor editor(text, cpp(), defaults);
    const int two = static_cast<int>(text.indexOf(u'2'));
    const int lastReturn = static_cast<int>(text.lastIndexOf(u"return"));
    const int three = static_cast<int>(text.indexOf(u'3'));

    struct Case {
        int position; // in the text before the edit
        Kind before;
        Kind after; // with "/*" typed at the start
    };
    const Case cases[] = {
        {0, Kind::keyword, Kind::comment},          // "return" on the first line
        {7, Kind::number, Kind::comment},           // "1"
        {two, Kind::number, Kind::comment},         // the next line, up to the "*/" there
        {lastReturn, Kind::keyword, Kind::keyword}, // after the comment's end
        {three, Kind::number, Kind::number},
    };
    for (const Case& item : cases)
        EXPECT_EQ(colourAt(editor, item.position), colourOf(item.before)) << item.position;

    typeAt(editor, 0, QStringLiteral("/*"));
    ASSERT_EQ(editor.text(), QStringLiteral("/*") + text);
    // The two typed characters move each earlier position on by 2.
    for (const Case& item : cases)
        EXPECT_EQ(colourAt(editor, item.position + 2), colourOf(item.after)) << item.position;
    // The ranges come from the edited text: one comment from the start to its "*/".
    const auto commentEnd = static_cast<std::size_t>(text.indexOf(u"*/") + 4);
    const auto& ranges = editor.highlighter().ranges();
    EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const ClassifiedRange& range) {
        return range.kind == Kind::comment && range.location == 0 && range.length == commentEnd;
    }));

    // Undoing the edit brings the earlier colours back.
    editor.textView().undo();
    // A single undo has to take back both typed characters, since they were typed in one go.
    ASSERT_EQ(editor.text(), text);
    for (const Case& item : cases)
        EXPECT_EQ(colourAt(editor, item.position), colourOf(item.before)) << item.position;
}

TEST_F(HighlightingEditor, ColouringIsNoEditForUndoOrTheModifiedFlag) {
    HighlightingTextEditor editor(QStringLiteral("return 1;\n"), cpp(), defaults);
    QTextDocument& document = *editor.textView().document();
    // The first colouring has already run here, so it must have left no undo step and not marked
    // the document as modified.
    EXPECT_FALSE(document.isUndoAvailable());
    EXPECT_FALSE(document.isModified());

    typeAt(editor, 0, QStringLiteral("x"));
    EXPECT_TRUE(document.isModified());
    editor.textView().undo();
    EXPECT_EQ(editor.text(), QStringLiteral("return 1;\n"));
    EXPECT_FALSE(document.isUndoAvailable()); // one undo step took the typing back whole
    EXPECT_FALSE(document.isModified());
    // With "x" in front the word was "xreturn", which is no keyword, so the colour shows that
    // undoing colours the line afresh.
    EXPECT_EQ(colourAt(editor, 0), colourOf(Kind::keyword));
}

TEST_F(HighlightingEditor, EditsReachTheOwnerAndWithoutALanguageNothingIsColoured) {
    // A non-breaking space and a line separator come back as they were.
    const QString text = QStringLiteral("int a\u00A0= 1;\u2028\nb");
    HighlightingTextEditor editor(text, Fields{}, defaults);
    QSignalSpy edited(&editor, &HighlightingTextEditor::textEdited);
    // Position 10 is just after the semicolon and before the line separator. Qt's own plain text
    // would turn that separator into a line feed and the non-breaking space into a space, so
    // text() has to read the document in another way.
    typeAt(editor, 10, QStringLiteral(" // note"));
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(editor.text(), QString(text).insert(10, QStringLiteral(" // note")));
    EXPECT_EQ(editor.textLength(), editor.text().size());
    // In C++ these would be a keyword, a number and a comment, so the missing colours come from
    // the missing language.
    for (int position : {0, 8, 12})
        EXPECT_EQ(colourAt(editor, position), std::nullopt) << position;
}

TEST_F(HighlightingEditor, ATextFromTheOwnerReplacesTheContentAndIsColouredWithTheGivenLanguage) {
    HighlightingTextEditor editor(QStringLiteral("plain words"), Fields{}, defaults);
    QSignalSpy edited(&editor, &HighlightingTextEditor::textEdited);
    // The text and the language change in one call, and the new text must be coloured with the new
    // language.
    editor.update(QStringLiteral("return 42;"), cpp());
    EXPECT_EQ(editor.text(), QStringLiteral("return 42;"));
    EXPECT_EQ(colourAt(editor, 0), colourOf(Kind::keyword));
    EXPECT_EQ(colourAt(editor, 7), colourOf(Kind::number));
    EXPECT_TRUE(edited.isEmpty()); // the owner's own text is not reported back

    // The same text again replaces nothing, so the caret stays.
    QTextCursor cursor = editor.textView().textCursor();
    cursor.setPosition(4);
    editor.textView().setTextCursor(cursor);
    // Setting a text anew would put the caret back at the start, so an owner that passes the
    // unchanged text after each edit would disturb the typing.
    editor.update(QStringLiteral("return 42;"), cpp());
    EXPECT_EQ(editor.textView().textCursor().position(), 4);
}

TEST_F(HighlightingEditor, IndentationAndTabWidthFollowTheSettings) {
    using Style = EditorConfigSettings::IndentStyle;
    // An empty unit or width means that the settings decide nothing.
    struct Case {
        std::optional<Style> style;
        std::optional<std::int64_t> indentSize;
        std::optional<std::int64_t> tabWidth;
        std::optional<std::string> unit;
        std::optional<int> width;
    };
    // A unit needs a style: with no style, an indent size of 4 gives no unit but still a tab width
    // of 4. With tabs the unit is one tab, whatever the size. Zero and negative numbers count as
    // not set, and 2 to the power of 40, too large for an int, is cut to INT_MAX.
    const Case cases[] = {
        {Style::tab, 4, 8, "\t", 8},
        {Style::space, 2, 8, "  ", 8},
        {Style::space, std::nullopt, 3, "   ", 3}, // the tab width stands in for the indent size
        {Style::space, 0, std::nullopt, std::nullopt, std::nullopt},
        {Style::space, 4, std::nullopt, "    ", 4}, // the indent size stands in for the tab width
        {std::nullopt, 4, std::nullopt, std::nullopt, 4},
        {std::nullopt, std::nullopt, -2, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::int64_t{1} << 40, std::nullopt, INT_MAX},
    };
    for (const Case& item : cases) {
        EditorConfigSettings settings;
        settings.indentStyle = item.style;
        settings.indentSize = item.indentSize;
        settings.tabWidth = item.tabWidth;
        EXPECT_EQ(HighlightingTextEditor::indentUnit(settings), item.unit);
        EXPECT_EQ(HighlightingTextEditor::tabWidth(settings), item.width);
    }

    Fields fields = cpp();
    fields.settings.indentStyle = Style::space;
    fields.settings.indentSize = 2;
    fields.settings.tabWidth = 6;
    HighlightingTextEditor editor(QStringLiteral("x"), fields, defaults);
    // The same rules must reach the text view itself: two spaces for each indent and tabs six
    // wide.
    EXPECT_EQ(editor.textView().configuredIndentUnit(), std::optional<std::string>("  "));
    EXPECT_EQ(editor.textView().tabWidth(), std::optional<int>(6));
}

TEST_F(HighlightingEditor, JumpsOnceToTheRequestedLine) {
    const QString text = QStringLiteral("one\ntwo\nthree\nfour\nfive");
    struct Case {
        int line;
        int anchor;
        int position;
    };
    const Case cases[] = {
        {3, 8, 13}, {1, 0, 3}, {5, 19, 23}, {10, 23, 23}, // past the end: the caret at the end
        {0, 0, 3},                                        // below 1 counts as the first line
    };
    for (const Case& item : cases) {
        Fields fields;
        fields.jumpToLine = item.line;
        HighlightingTextEditor editor(text, fields, defaults);
        EXPECT_EQ(editor.textView().textCursor().anchor(), item.anchor) << item.line;
        EXPECT_EQ(editor.textView().textCursor().position(), item.position) << item.line;
    }

    Fields fields;
    fields.jumpToLine = 3;
    HighlightingTextEditor editor(text, fields, defaults);
    fields.jumpToLine = 1;
    // An update repeats the editor's fields, so a jump in it is ignored; otherwise the user would
    // be thrown back with each update.
    editor.update(text, fields);
    EXPECT_EQ(editor.textView().textCursor().selectedText(), QStringLiteral("three"));
}

// Adds a text long enough to scroll, an editor that is shown at a fixed size so that its scroll
// bar has a range, and fields with a key to remember the position under.
class ScrollPositions : public HighlightingEditor {
protected:
    static QString longText() {
        QString text;
        for (int line = 1; line <= 400; ++line)
            text += QStringLiteral("line %1\n").arg(line);
        return text;
    }

    std::unique_ptr<HighlightingTextEditor> open(const Fields& fields) {
        auto editor = std::make_unique<HighlightingTextEditor>(longText(), fields, defaults);
        editor->resize(400, 300);
        editor->show();
        return editor;
    }

    static Fields keyed(const std::string& key) {
        Fields fields;
        fields.scrollKey = key;
        return fields;
    }
};

TEST_F(ScrollPositions, ClosingRemembersAndReopeningScrollsThereAfterLayout) {
    {
        // The inner scope matters: the position is stored when the editor is destroyed at its end.
        auto editor = open(keyed("/w/a.cpp"));
        editor->textView().verticalScrollBar()->setValue(120);
    }
    EXPECT_EQ(EditorScrollPositions::position("/w/a.cpp", defaults), QPointF(0, 120));

    auto editor = open(keyed("/w/a.cpp"));
    // A scroll bar has no useful range before the layout is done, so the restoring waits for the
    // event loop, and the value is still 0 here.
    EXPECT_EQ(editor->textView().verticalScrollBar()->value(), 0); // not within the making
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->textView().verticalScrollBar()->value(), 120);
}

TEST_F(ScrollPositions, ARequestedLineWinsAndNoKeyKeepsNothing) {
    // A stored position far down, so that it would be plain to see if it won over the requested
    // line.
    EditorScrollPositions::remember(QPointF(0, 200), "/w/a.cpp", defaults);
    Fields fields = keyed("/w/a.cpp");
    fields.jumpToLine = 2;
    auto editor = open(fields);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->textView().textCursor().selectedText(), QStringLiteral("line 2"));
    EXPECT_LT(editor->textView().verticalScrollBar()->value(), 200);
    // Closed here, so that what it stores on closing is already in the defaults when they are
    // recorded below.
    editor.reset();

    const auto before = defaults.object(EditorScrollPositions::key);
    // The editor is a temporary, so it is scrolled and closed within this one statement. Without a
    // key the stored list must not change.
    open(Fields{})->textView().verticalScrollBar()->setValue(50);
    EXPECT_EQ(defaults.object(EditorScrollPositions::key), before);
}

TEST_F(ScrollPositions, StoredGarbageRestoresNothingAndOutlandishValuesAreClamped) {
    struct Case {
        const char* stored;
        int expected;
    };
    // The rows are a value that is no list, an entry with a text for a number, a number beyond the
    // scroll range and numbers below it. An entry that is wrong in one part is dropped whole, so
    // the "down" of 10 is not used either.
    const Case cases[] = {
        {R"("not a list")", 0},
        {R"([{"path": "/w/a.cpp", "across": "x", "down": 10}])", 0},
        {R"([{"path": "/w/a.cpp", "across": 0, "down": 1e300}])", -1}, // -1: the scroll bar's maximum
        {R"([{"path": "/w/a.cpp", "across": -1e300, "down": -5}])", 0},
    };
    for (const Case& item : cases) {
        defaults.set(EditorScrollPositions::key, UserDefaults::Value::parse(item.stored));
        auto editor = open(keyed("/w/a.cpp"));
        QCoreApplication::processEvents();
        QScrollBar& bar = *editor->textView().verticalScrollBar();
        EXPECT_EQ(bar.value(), item.expected < 0 ? bar.maximum() : item.expected) << item.stored;
        // Closing must also be able to store over the bad value, so the next reopening finds a
        // proper entry.
        bar.setValue(30);
        editor.reset();
        EXPECT_EQ(EditorScrollPositions::position("/w/a.cpp", defaults), QPointF(0, 30)) << item.stored;
    }
}

// Starts each test with the find bar open and the caret at 13, inside "gamma". The text holds
// "bet" at 6, 17 and 27. The members are public because the case table's lambdas reach them
// through an EditorFind reference, which the test classes derived from it could not do with
// protected ones.
class EditorFind : public HighlightingEditor {
public:
    void SetUp() override {
        HighlightingEditor::SetUp();
        editor = std::make_unique<HighlightingTextEditor>(
            QStringLiteral("alpha beta\ngamma beta\nalphabet\n"), cpp(), defaults);
        editor->resize(500, 300);
        editor->show();
        // Placed between the first and the second match, so a search from the caret and one from
        // the top give different results.
        select(13, 13);
        bar().open();
    }

    FindBar& bar() const { return editor->findBar(); }
    QLineEdit& field() const { return *bar().field(); }
    QTextCursor cursor() const { return editor->textView().textCursor(); }

    void select(int anchor, int position) {
        QTextCursor moved = cursor();
        moved.setPosition(anchor);
        moved.setPosition(position, QTextCursor::KeepAnchor);
        editor->textView().setTextCursor(moved);
    }

    // Asks the window which widget has the focus instead of asking the field, since hasFocus()
    // also needs the window to be the active one, which a test run cannot count on.
    bool focusInField() const { return editor->window()->focusWidget() == &field(); }

    std::unique_ptr<HighlightingTextEditor> editor;
};

TEST_F(EditorFind, APauseSelectsTheFirstMatchFromTheTopOnceAndKeepsTheFocusInTheField) {
    ASSERT_TRUE(focusInField());
    QTest::keyClicks(&field(), QStringLiteral("bet"));
    // Each keystroke marks the matches at once but selects nothing until the pause ends.
    EXPECT_EQ(bar().marks().size(), 3);
    EXPECT_TRUE(bar().hasPendingFind());
    EXPECT_EQ(cursor().position(), 13);

    field().setCursorPosition(1); // the caret is not at the end of the query
    bar().runPendingFind();
    EXPECT_FALSE(bar().hasPendingFind());
    // The match at 6 lies before the caret. Searching on from the caret would have given 17.
    EXPECT_EQ(cursor().selectionStart(), 6); // from the top, not from the caret at 13
    EXPECT_EQ(cursor().selectedText(), QStringLiteral("bet"));
    EXPECT_TRUE(focusInField());
    EXPECT_EQ(field().cursorPosition(), 1);

    // Return goes on to the next match, and on around.
    QTest::keyClick(&field(), Qt::Key_Return);
    EXPECT_EQ(cursor().selectionStart(), 17);
    // From 17 the next match is 27, and one more Return wraps around to 6. With Shift held the
    // search goes backwards, so from 6 it wraps to 27.
    QTest::keyClick(&field(), Qt::Key_Return);
    QTest::keyClick(&field(), Qt::Key_Return);
    EXPECT_EQ(cursor().selectionStart(), 6);
    QTest::keyClick(&field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(cursor().selectionStart(), 27);
}

TEST_F(EditorFind, WhatEndsOrSpoilsAPendingFind) {
    struct Case {
        const char* name;
        QString query;
        std::function<void(EditorFind&)> meanwhile;
        int anchor;
        int position;
    };
    // anchor and position are the selection expected in the end: 2 to 4 is the one set before
    // typing, and 0 to 1 is the one the second row makes during the pause.
    const Case cases[] = {
        {"no match leaves the selection", QStringLiteral("delta"), {}, 2, 4},
        {"a selection moved since the keystroke stays", QStringLiteral("beta"),
         [](EditorFind& test) { test.select(0, 1); }, 0, 1},
        {"clearing the field cancels", QStringLiteral("beta"), [](EditorFind& test) { test.field().clear(); },
         2, 4},
        {"a closed bar selects nothing", QStringLiteral("beta"), [](EditorFind& test) { test.bar().close(); },
         2, 4},
    };
    for (const Case& item : cases) {
        // Each row starts over with an open bar, an empty query and the same selection, whatever
        // the row before left behind.
        bar().open();
        field().clear();
        select(2, 4);
        QTest::keyClicks(&field(), item.query);
        // The first row has no action, and calling an empty std::function would throw.
        if (item.meanwhile)
            item.meanwhile(*this);
        bar().runPendingFind();
        EXPECT_EQ(cursor().anchor(), item.anchor) << item.name;
        EXPECT_EQ(cursor().position(), item.position) << item.name;
    }
    // The last row closed the bar, so this looks at the state just after closing.
    EXPECT_TRUE(bar().marks().isEmpty()); // closing drops the marks
}

TEST_F(EditorFind, AFieldOfAnotherBarDoesNothingHere) {
    // A second editor exists at the same time, with its own bar and text. Typing into its field
    // must leave this fixture's bar with no pending find and no marks.
    HighlightingTextEditor other(QStringLiteral("beta"), cpp(), defaults);
    other.findBar().open();
    QTest::keyClicks(other.findBar().field(), QStringLiteral("beta"));
    EXPECT_FALSE(bar().hasPendingFind());
    EXPECT_TRUE(bar().marks().isEmpty());
}

TEST_F(EditorFind, PictureWithTheFindBarOpen) {
    // The text has a block comment over two lines, a tab beside space indents, a string and a line
    // comment, so one picture shows the colouring, the indentation and the marks together.
    editor->update(QStringLiteral("#include <string>\n"
                                  "\n"
                                  "/* Greets the world,\n"
                                  "   twice over. */\n"
                                  "int main() {\n"
                                  "\tstd::string greeting = \"hello\";\n"
                                  "    for (int n = 0; n < 2; ++n)\n"
                                  "        puts(greeting.c_str()); // greeting again\n"
                                  "    return 0;\n"
                                  "}\n"),
                   cpp());
    editor->ruler().setChangedLines({5, 6});
    editor->resize(640, 280);
    QTest::keyClicks(&field(), QStringLiteral("greeting"));
    bar().runPendingFind();
    // "greeting" occurs in the declaration, in the call and in the line comment. "Greets" in the
    // block comment is another word and does not match.
    ASSERT_EQ(bar().marks().size(), 3);

    QDir folder(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/png"));
    folder.mkpath(QStringLiteral("."));
    const QString path = folder.filePath(QStringLiteral("EditorHighlighted.png"));
    const QImage picture = editor->grab().toImage();
    // An empty picture ends the test before it is saved; what it shows is not compared with
    // anything.
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
}

} // namespace
