// The editor's colours as the text is edited: after any sequence of edits, typed, pasted or undone,
// in a short text and in one long enough to be parsed on a worker, every position has the colour a
// fresh editor gives the same text; in a short text the lines in view have theirs as soon as the edit
// is done, the others once the highlighter has settled.

#include "ReviewFeature/Editor/DocumentHighlighter.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"
#include "TestSupport/TestApplication.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Fields = HighlightingTextEditor::Fields;

// C++ with line and block comments, strings, numbers and keywords: 12 lines a repeat.
QString source(int repeats) {
    // Every repeat carries its number in its names, and they ascend, so a search for "int
    // sumAbove3" finds repeat 3 before it can reach 30. With the two lines at the top, source(30)
    // has 2 + 30 * 12 = 362 lines. Doubled braces in the format string stand for single ones in
    // the text.
    std::string text = "#include <string>\n\n";
    for (int n = 0; n < repeats; ++n)
        text += fmt::format("// Sums the values above a limit ({0}).\n"
                            "int sumAbove{0}(const int* values, int count, int limit) {{\n"
                            "    int total = 0; /* running */\n"
                            "    for (int i = 0; i < count; ++i)\n"
                            "        if (values[i] > limit) total += values[i] * {0};\n"
                            "    return total;\n"
                            "}}\n"
                            "/* A name\n"
                            "   over two lines. */\n"
                            "const char* name{0}() {{ return \"item-{0}\"; }}\n"
                            "\n"
                            "\n",
                            n);
    return QString::fromStdString(text);
}

// The foreground colour drawn at every position of the document; 0 for the text colour.
std::vector<QRgb> colours(const HighlightingTextEditor& editor) {
    std::vector<QRgb> result;
    const QTextDocument& document = *editor.textView().document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block's length counts its line separator, so each line adds exactly as many entries as
        // it has document positions. That makes an index into the result a position in the
        // document, which the tests rely on when they cut out the visible part.
        std::vector<QRgb> line(static_cast<std::size_t>(block.length()), 0);
        // The highlighter's colours are read from the layout's extra formats; they are not part of
        // the document's own character formats. Where ranges overlap, the later one wins. An
        // opaque colour has a full alpha byte, so even black differs from the 0 used for no
        // colour.
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (range.format.hasProperty(QTextFormat::ForegroundBrush))
                for (int i = range.start; i < range.start + range.length && i < block.length(); ++i)
                    line[static_cast<std::size_t>(i)] = range.format.foreground().color().rgba();
        result.insert(result.end(), line.begin(), line.end());
    }
    return result;
}

// The first position where two colourings differ, with its line, for the failure message.
std::string firstDifference(const std::vector<QRgb>& got, const std::vector<QRgb>& wanted,
                            const QString& text) {
    for (std::size_t i = 0; i < std::min(got.size(), wanted.size()); ++i)
        if (got[i] != wanted[i]) {
            const auto line = text.left(static_cast<qsizetype>(i)).count(u'\n') + 1;
            return fmt::format("position {} (line {}): {:08x} instead of {:08x}", i, line, got[i], wanted[i]);
        }
    // Reached when the common part agrees, so only the lengths can still differ.
    return got.size() == wanted.size() ? "" : "lengths differ";
}

class EditorColourFollowing : public ::testing::Test {
protected:
    void SetUp() override { corvanta::testing::testApplication(); }

    static Fields cpp() {
        Fields fields;
        fields.language = SyntaxLanguage::cpp;
        return fields;
    }

    // The editor is shown at a fixed size because the tests depend on which lines are in view, and
    // that takes a laid out viewport.
    std::unique_ptr<HighlightingTextEditor> shownEditor(const QString& text) {
        auto editor = std::make_unique<HighlightingTextEditor>(text, cpp(), defaults);
        editor->resize(700, 300);
        editor->show();
        return editor;
    }

    // Without an anchor this sets a bare caret. With one it selects from anchor to position,
    // leaving the caret at position.
    static void place(HighlightingTextEditor& editor, int position, int anchor = -1) {
        QTextCursor cursor = editor.textView().textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        if (anchor >= 0)
            cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor.textView().setTextCursor(cursor);
    }

    static void typeAt(HighlightingTextEditor& editor, int position, const QString& text) {
        place(editor, position);
        QTest::keyClicks(&editor.textView(), text);
    }

    // Needs from to be less than to: with an empty selection, Delete would remove the character
    // after the caret instead.
    static void deleteBetween(HighlightingTextEditor& editor, int from, int to) {
        place(editor, to, from);
        QTest::keyClick(&editor.textView(), Qt::Key_Delete);
    }

    // Replaces what the clipboard held. Unlike typing, the whole text arrives in one edit.
    static void pasteAt(HighlightingTextEditor& editor, int position, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        place(editor, position);
        editor.textView().paste();
    }

    // The position of a piece of the editor's current text, counting from `from`.
    static int at(const HighlightingTextEditor& editor, const QString& piece, int from = 0) {
        const auto found = editor.text().indexOf(piece, from);
        // A piece that is not found fails the test with its text in the message, but does not stop
        // it.
        EXPECT_GE(found, 0) << piece.toStdString();
        return static_cast<int>(found);
    }

    // Handed to the edited and the fresh editor alike, so differing settings cannot be the cause
    // of differing colours.
    InMemoryUserDefaults defaults;
};

TEST_F(EditorColourFollowing, AfterEachSequenceOfEditsTheColoursAreThoseOfAFreshParse) {
    using Edit = std::function<void(HighlightingTextEditor&)>;
    QString thousandLines;
    // The one argument replaces all three markers in a line, so n = 7 gives: int pasted7 = 7; //
    // line "7".
    for (int n = 0; n < 1000; ++n)
        thousandLines += QStringLiteral("int pasted%1 = %1; // line \"%1\"\n").arg(n);
    struct Case {
        const char* name;
        std::vector<Edit> edits;
    };
    const Case cases[] = {
        {"insert inside a comment", {[](auto& e) { typeAt(e, at(e, "values above") + 6, "x y"); }}},
        {"delete inside a comment", {[](auto& e) { deleteBetween(e, at(e, "above a"), at(e, "limit (")); }}},
        {"open a block comment", {[](auto& e) { typeAt(e, at(e, "int sumAbove3"), "/*"); }}},
        {"open and close a block comment",
         {[](auto& e) { typeAt(e, at(e, "int sumAbove3"), "/*"); },
          [](auto& e) { typeAt(e, at(e, "return total", at(e, "sumAbove20")), "*/"); }}},
        {"close a block comment early",
         {[](auto& e) { typeAt(e, at(e, "A name", at(e, "sumAbove5")), "*/"); }}},
        {"remove a comment's close",
         {[](auto& e) { deleteBetween(e, at(e, "*/", at(e, "A name")), at(e, "*/", at(e, "A name")) + 2); }}},
        {"open a string", {[](auto& e) { typeAt(e, at(e, "limit) total"), "\""); }}},
        {"open and close a string",
         {[](auto& e) { typeAt(e, at(e, "limit) total"), "\""); },
          [](auto& e) { typeAt(e, at(e, " total +="), "\""); }}},
        {"break a string's quote",
         {[](auto& e) { deleteBetween(e, at(e, "\"item-2"), at(e, "\"item-2") + 1); }}},
        {"undo",
         {[](auto& e) { typeAt(e, at(e, "int sumAbove1"), "/*"); },
          [](auto& e) { deleteBetween(e, at(e, "return total"), at(e, "return total") + 6); },
          [](auto& e) { e.textView().undo(); }, [](auto& e) { e.textView().undo(); }}},
        {"undo then redo",
         {[](auto& e) { typeAt(e, 0, "/*"); }, [](auto& e) { e.textView().undo(); },
          [](auto& e) { e.textView().redo(); }}},
        {"paste of 1,000 lines", {[&](auto& e) { pasteAt(e, at(e, "int sumAbove2"), thousandLines); }}},
        {"paste of 1,000 lines into a block comment",
         {[](auto& e) { typeAt(e, at(e, "int sumAbove2"), "/*"); },
          [&](auto& e) { pasteAt(e, at(e, "int sumAbove4"), thousandLines); }}},
        {"delete most of the text",
         {[](auto& e) { deleteBetween(e, at(e, "{", at(e, "sumAbove1")), at(e, "sumAbove28")); }}},
        {"delete everything and type again",
         {[](auto& e) { deleteBetween(e, 0, static_cast<int>(e.text().size())); },
          [](auto& e) { typeAt(e, 0, "return 1; // done"); }}},
    };
    // A short text is parsed as it is edited, a long one on a worker.
    const QString shortText = source(30);
    const QString longText = source(500);
    // These two checks keep the sample texts on either side of the limit. If the limit changed,
    // the test would stop here rather than run the same way of parsing twice.
    ASSERT_LT(static_cast<std::size_t>(shortText.size()), DocumentHighlighter::synchronousLimit);
    ASSERT_GT(static_cast<std::size_t>(longText.size()), DocumentHighlighter::synchronousLimit);
    for (const QString& text : {shortText, longText})
        for (const Case& item : cases) {
            SCOPED_TRACE(fmt::format("{}, {} lines", item.name, text.count(u'\n')));
            auto editor = shownEditor(text);
            for (const Edit& edit : item.edits) {
                edit(*editor);
                // A long text settles over idle turns, which a loaded machine spaces out.
                ASSERT_TRUE(QTest::qWaitFor([&] { return editor->highlighter().isSettled(); }, 60000));
            }
            // The reference editor is read straight after construction, without being shown or
            // waited for, so the test counts on a new editor having all its colours from the
            // start.
            HighlightingTextEditor fresh(editor->text(), cpp(), defaults);
            const auto wanted = colours(fresh);
            // Two texts without any colour would be equal as well, so the reference must have at
            // least some.
            ASSERT_GT(std::count_if(wanted.begin(), wanted.end(), [](QRgb colour) { return colour != 0; }),
                      0);
            const auto got = colours(*editor);
            EXPECT_EQ(got, wanted) << firstDifference(got, wanted, editor->text());
        }
}

TEST_F(EditorColourFollowing, TheLinesInViewHaveTheirColoursAsSoonAsTheEditIsDone) {
    const QString text = source(60);
    auto editor = shownEditor(text);
    // An opened block comment changes the rest of the file; the view shows its start.
    HighlightingTextEditor::jump(1, editor->textView());
    // Handles the events left over from showing and jumping before the edit. From here to the
    // final wait the event loop must not run, because an idle turn could settle the far lines and
    // make the checks for an unsettled highlighter fail.
    QCoreApplication::processEvents();
    typeAt(*editor, 0, QStringLiteral("/*"));
    EXPECT_FALSE(editor->highlighter().isSettled()); // the far lines wait for an idle turn

    HighlightingTextEditor fresh(editor->text(), cpp(), defaults);
    const auto wanted = colours(fresh);
    const auto got = colours(*editor);
    int shownEnd = 0;
    editor->textView().forEachVisibleBlock([&](const QTextBlock& block, const QRectF&) {
        // Overwritten for every block visited, so it ends as the position just after the last
        // visible one.
        shownEnd = block.position() + block.length();
        return true;
    });
    // The view must show enough to be worth comparing, yet less than half the text, so that there
    // really are lines out of view.
    ASSERT_GT(shownEnd, 100);
    ASSERT_LT(shownEnd, static_cast<int>(got.size()) / 2);
    const std::vector<QRgb> shownGot(got.begin(), got.begin() + shownEnd);
    const std::vector<QRgb> shownWanted(wanted.begin(), wanted.begin() + shownEnd);
    EXPECT_EQ(shownGot, shownWanted) << firstDifference(shownGot, shownWanted, editor->text());

    // Scrolling to the end colours what comes into view before any idle turn.
    HighlightingTextEditor::jump(static_cast<int>(text.count(u'\n')), editor->textView());
    const auto scrolled = colours(*editor);
    int firstShown = -1;
    editor->textView().forEachVisibleBlock([&](const QTextBlock& block, const QRectF&) {
        // Only the first block visited sets the start, while the end again follows the last one.
        if (firstShown < 0)
            firstShown = block.position();
        shownEnd = block.position() + block.length();
        return true;
    });
    // The first view ended before the middle and this one starts behind it, so none of the lines
    // compared now were covered by the earlier check.
    ASSERT_GT(firstShown, static_cast<int>(got.size()) / 2);
    // Shows that the colours read above came from scrolling and not from a background pass that
    // had already finished.
    ASSERT_FALSE(editor->highlighter().isSettled());
    const std::vector<QRgb> endGot(scrolled.begin() + firstShown, scrolled.begin() + shownEnd);
    const std::vector<QRgb> endWanted(wanted.begin() + firstShown, wanted.begin() + shownEnd);
    // The slices start at firstShown, so the text is cut there too; the position and line in the
    // message count from the top of this view.
    EXPECT_EQ(endGot, endWanted) << firstDifference(endGot, endWanted, editor->text().mid(firstShown));

    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->highlighter().isSettled(); }));
    // Once settled, the lines that were never in view must match as well, so the whole document is
    // compared.
    EXPECT_EQ(colours(*editor), wanted);
}

} // namespace
