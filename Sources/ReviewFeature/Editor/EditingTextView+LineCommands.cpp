// The line commands: each reads the current text and selection, asks the domain's line rules for the
// new lines and applies them as one undo step.

#include "CorvantaDomain/Text/LineEditing.h"
#include "ReviewFeature/Editor/EditingTextView.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace corvanta {

namespace {

// The lines as UTF-8 for the domain's rules; none when a line holds a lone surrogate, which UTF-8
// cannot carry, so that no command changes such a line behind the user's back.
std::optional<std::vector<std::string>> utf8Lines(const QStringList& lines) {
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (const QString& line : lines) {
        if (!line.isValidUtf16())
            return std::nullopt;
        result.push_back(line.toStdString());
    }
    return result;
}

QStringList qtLines(const std::vector<std::string>& lines) {
    QStringList result;
    result.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        result.push_back(QString::fromStdString(line));
    return result;
}

// With both arguments from one LineBlock this gives exactly the text between its start and end,
// which replaceRange relies on when it compares old and new.
QString joined(const QStringList& lines, bool endsWithLineFeed) {
    QString text = lines.join(QLatin1Char('\n'));
    if (endsWithLineFeed)
        text += QLatin1Char('\n');
    return text;
}

// A line rule over UTF-8 lines, lifted to the view's lines.
std::function<std::optional<QStringList>(const QStringList&)>
lifted(std::function<std::vector<std::string>(const std::vector<std::string>&)> rule) {
    // An empty result means a line could not be converted; transformSelectedLines then leaves the
    // text alone.
    return [rule = std::move(rule)](const QStringList& lines) -> std::optional<QStringList> {
        auto converted = utf8Lines(lines);
        if (!converted)
            return std::nullopt;
        return qtLines(rule(*converted));
    };
}

int length(const QString& text) {
    return static_cast<int>(text.size());
}

} // namespace

int EditingTextView::textLength() const {
    // Leaves out the separator Qt keeps after the last line, so this is also the last valid caret
    // position; 0 for an empty document.
    return document()->characterCount() - 1;
}

// `last` must not come before `first`, or the loop runs on to the end of the document.
EditingTextView::LineBlock EditingTextView::linesBetween(const QTextBlock& first,
                                                         const QTextBlock& last) const {
    LineBlock result;
    result.start = first.position();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        result.lines.push_back(block.text());
        if (block == last)
            break;
    }
    const QTextBlock after = last.next();
    result.endsWithLineFeed = after.isValid();
    // The end lies after the block's line feed when a line follows. In "a\nb" the first line spans
    // 0 to 2, while the second spans 2 to 3 and has no line feed.
    result.end = after.isValid() ? after.position() : textLength();
    result.first = first;
    result.last = last;
    return result;
}

EditingTextView::LineBlock EditingTextView::selectedBlock() const {
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    // A selection that ends right after a line feed does not reach into the next line.
    const QTextBlock first = document()->findBlock(from);
    // In "ab\ncd" a selection from 0 to 3 looks up position 2 and so covers the first line only.
    const QTextBlock last = to > from ? document()->findBlock(to - 1) : first;
    return linesBetween(first, last);
}

QString EditingTextView::indentationUnit() const {
    if (configuredIndentUnit_)
        return QString::fromStdString(*configuredIndentUnit_);
    // Without a configured unit the lines are gathered anew on each call, so the answer follows
    // the current text.
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(document()->blockCount()));
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.push_back(block.text().toStdString());
    return QString::fromStdString(LineEditing::indentationUnit(lines));
}

// `old` must be the text that stands at `start`, since positions are worked out from its length.
// Replacing "a\nb" by "a\nXb" finds a prefix of 2 and a suffix of 1, and inserts just "X".
void EditingTextView::replaceRange(int start, const QString& old, const QString& replacement) {
    // Only the part that differs is replaced: the rest of the text keeps its layout, and undo puts the
    // caret where the change was.
    int prefix = 0;
    const int shorter = std::min(length(old), length(replacement));
    while (prefix < shorter && old[prefix] == replacement[prefix])
        ++prefix;
    // Two characters outside the basic plane can share their first surrogate. Stepping back one
    // unit replaces the whole pair instead of splitting it.
    if (prefix > 0 && QChar::isHighSurrogate(old[prefix - 1].unicode()))
        --prefix;
    int suffix = 0;
    // Bounded by what the prefix left over, so the two never overlap: "aa" to "aaa" has prefix 2,
    // suffix 0 and inserts one "a".
    while (suffix < shorter - prefix &&
           old[length(old) - 1 - suffix] == replacement[length(replacement) - 1 - suffix])
        ++suffix;
    // The same at the other end: a suffix that begins with the second half of a pair gives that
    // half back to the changed part.
    if (suffix > 0 && QChar::isLowSurrogate(old[length(old) - suffix].unicode()))
        --suffix;
    // Equal texts return before an edit block is opened, so no undo step is made.
    if (prefix == length(old) && prefix == length(replacement))
        return;

    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(start + prefix);
    cursor.setPosition(start + length(old) - suffix, QTextCursor::KeepAnchor);
    const QString middle = replacement.mid(prefix, length(replacement) - prefix - suffix);
    if (middle.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(middle);
    cursor.endEditBlock();
}

void EditingTextView::select(int anchor, int position) {
    QTextCursor cursor(document());
    // Qt ignores a position outside the document, so both are clamped. The anchor is set first and
    // then kept, which preserves the selection's direction.
    cursor.setPosition(std::clamp(anchor, 0, textLength()));
    cursor.setPosition(std::clamp(position, 0, textLength()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void EditingTextView::insertAsTyped(const QString& text) {
    // textCursor() gives a copy. Inserting through it replaces a selection, and setTextCursor has
    // to hand it back for the view's caret to follow.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void EditingTextView::transformSelectedLines(
    const std::function<std::optional<QStringList>(const QStringList&)>& transform) {
    if (isReadOnly())
        return;
    const QTextCursor cursor = textCursor();
    // Taken as a number before the edit, because a cursor on the document moves along with its
    // changes.
    const int location = cursor.selectionStart();
    const bool emptySelection = !cursor.hasSelection();
    const LineBlock block = selectedBlock();
    const auto result = transform(block.lines);
    // A rule that declines or changes nothing leaves both the text and the selection untouched.
    if (!result || *result == block.lines)
        return;

    const QString replacement = joined(*result, block.endsWithLineFeed);
    replaceRange(block.start, joined(block.lines, block.endsWithLineFeed), replacement);
    const int replaced = length(replacement);
    if (emptySelection) {
        // The caret keeps its distance from the end of the block. In "ab\n" with the caret at 1,
        // indenting by four spaces makes 3 units into 7 and puts the caret at 5. Dedenting with
        // the caret inside the indentation could land before the block, hence the clamp.
        const int caret =
            std::clamp(location + replaced - (block.end - block.start), block.start, block.start + replaced);
        select(caret, caret);
    } else {
        // The closing line feed stays outside the selection, so repeating the command takes the
        // same lines again.
        select(block.start, block.start + replaced - (block.endsWithLineFeed ? 1 : 0));
    }
}

void EditingTextView::insertTab() {
    if (isReadOnly())
        return;
    const std::string unit = indentationUnit().toStdString();
    if (!textCursor().hasSelection()) {
        insertAsTyped(QString::fromStdString(unit));
        return;
    }
    // The rule holds `unit` by reference. That works because transformSelectedLines calls it
    // before returning.
    transformSelectedLines(lifted([&](const auto& lines) { return LineEditing::indented(lines, unit); }));
}

void EditingTextView::insertBacktab() {
    if (isReadOnly())
        return;
    const std::string unit = indentationUnit().toStdString();
    transformSelectedLines(lifted([&](const auto& lines) { return LineEditing::dedented(lines, unit); }));
}

void EditingTextView::insertNewline() {
    if (isReadOnly())
        return;
    const int start = textCursor().selectionStart();
    const QTextBlock block = document()->findBlock(start);
    // Only the indentation before the caret is repeated. With the caret at column 2 of a line
    // indented by four, two spaces are added, and the other two follow from the rest of the line.
    const QString before = block.text().left(start - block.position());
    int indentation = 0;
    while (indentation < length(before) && (before[indentation] == u' ' || before[indentation] == u'\t'))
        ++indentation;
    insertAsTyped(QLatin1Char('\n') + before.left(indentation));
}

void EditingTextView::toggleComment() {
    if (isReadOnly())
        return;
    // A language without a comment prefix makes the command do nothing.
    const auto prefix = LineEditing::commentPrefix(language_);
    if (!prefix)
        return;
    transformSelectedLines(
        lifted([&](const auto& lines) { return LineEditing::toggledComment(lines, *prefix); }));
}

void EditingTextView::duplicateLines() {
    if (isReadOnly())
        return;
    const QTextCursor cursor = textCursor();
    const LineBlock block = selectedBlock();
    const QString text = joined(block.lines, block.endsWithLineFeed);
    // The last line has no line feed to part it from its copy, so one is added between them: "x"
    // becomes "x\nx".
    const bool addsLineFeed = !block.endsWithLineFeed;
    replaceRange(block.start, text, text + (addsLineFeed ? QStringLiteral("\n") : QString()) + text);
    // The length of one copy with its line feed. For a last line "ab" that is 2 + 1, which takes a
    // caret at 1 to 4, the same place in the copy.
    const int shift = (block.end - block.start) + (addsLineFeed ? 1 : 0);
    select(cursor.anchor() + shift, cursor.position() + shift);
    ensureCursorVisible();
}

void EditingTextView::deleteLines() {
    if (isReadOnly())
        return;
    const LineBlock block = selectedBlock();
    QString removed = joined(block.lines, block.endsWithLineFeed);
    int start = block.start;
    // The last line takes the line feed before it along.
    if (!block.endsWithLineFeed && start > 0) {
        // Deleting "b" from "a\nb" removes "\nb" from position 1 and leaves "a" with the caret at
        // its end. A sole line has no line feed before it, and the text becomes empty.
        --start;
        removed.prepend(QLatin1Char('\n'));
    }
    replaceRange(start, removed, QString());
    const int caret = std::min(start, textLength());
    select(caret, caret);
}

void EditingTextView::moveLines(bool upwards) {
    if (isReadOnly())
        return;
    const LineBlock block = selectedBlock();
    // At the top or bottom there is no line to swap with. An empty last line does not count as
    // one: in "a\n" the first line already ends at the text's length.
    if (upwards ? block.start == 0 : block.end >= textLength())
        return;
    // The block together with the neighbour it trades places with.
    const LineBlock working = upwards ? linesBetween(block.first.previous(), block.last)
                                      : linesBetween(block.first, block.last.next());
    const auto count = static_cast<std::int64_t>(working.lines.size());
    // Half-open indices within those lines: for two selected lines, 1 to 3 when moving up past the
    // first, 0 to 2 when moving down.
    const LineRange selected = upwards ? LineRange{1, count} : LineRange{0, count - 1};
    const auto converted = utf8Lines(working.lines);
    if (!converted)
        return;
    const auto moved = LineEditing::moved(*converted, selected, upwards);
    if (!moved)
        return;
    const QStringList lines = qtLines(moved->first);
    // Whether a line feed ends the stretch depends on its place in the text, not on which line
    // comes last. Moving "b" up in "a\nb" gives "b\na", still without one.
    replaceRange(working.start, joined(working.lines, working.endsWithLineFeed),
                 joined(lines, working.endsWithLineFeed));

    // Selects the lines at their new place. Moving "bb" down in "a\nbb\ncc" starts at 2, adds 3
    // for "cc" and its line feed, and selects 5 to 7.
    int start = working.start;
    for (std::int64_t index = 0; index < moved->second.lower; ++index)
        start += length(lines[index]) + 1;
    int span = 0;
    for (std::int64_t index = moved->second.lower; index < moved->second.upper; ++index)
        span += length(lines[index]) + 1;
    select(start, start + std::max(span - 1, 0));
    ensureCursorVisible();
}

} // namespace corvanta
