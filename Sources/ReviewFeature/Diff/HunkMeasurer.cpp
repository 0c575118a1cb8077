/*
 * Turns styled runs into document blocks, one for each line, and measures the laid-out result. The
 * static fill works on whichever document it is given, while height uses the private one and
 * repeats only the stages whose inputs changed. One text is kept at a time, so callers that take
 * turns with different hunks cause a refill at each turn.
 */
#include "ReviewFeature/Diff/HunkMeasurer.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>

namespace corvanta {

namespace {

// One visible unit for each character Qt would take as a line or frame break.
QString shown(QString text) {
    // Replaces one unit with one unit, so document positions still match the indexes of the
    // original string.
    for (auto& character : text) {
        switch (character.unicode()) {
        case u'\r':
            character = QChar(0x240D); // ␍
            break;
        case 0x000B:
        case 0x000C:
        case 0x2028:
        case 0x2029:
        case 0xFDD0: // the document's frame marks
        case 0xFDD1:
            character = QChar(QChar::ReplacementCharacter);
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace

HunkMeasurer::HunkMeasurer() {
    document_.setUndoRedoEnabled(false);
}

void HunkMeasurer::fill(QTextDocument& document, const StyledText& text, const QFont& font,
                        qreal gutterWidth) {
    document.clear();
    document.setUndoRedoEnabled(false);
    document.setDocumentMargin(0);
    document.setDefaultFont(font);

    QTextBlockFormat block;
    block.setLeftMargin(gutterWidth);
    // The negative indent cancels the margin on a block's first visual line only: with a gutter of
    // 40 that line starts at 0 and its wrapped lines at 40.
    block.setTextIndent(-gutterWidth);
    block.setLayoutDirection(Qt::LeftToRight);

    QTextCursor cursor(&document);
    // Groups the insertions into one edit, so the layout is told once and not for each run.
    cursor.beginEditBlock();
    cursor.setBlockFormat(block);
    // The document's default font is the code font; runs carry colours only. Neighbouring runs of one
    // format go in as one insertion.
    QString pending;
    QTextCharFormat pendingFormat;
    // Writes the gathered text in the format it was gathered with, so it must run before
    // pendingFormat changes.
    auto flush = [&] {
        if (!pending.isEmpty())
            cursor.insertText(shown(std::move(pending)), pendingFormat);
        pending.clear();
    };
    for (const auto& run : text.runs) {
        qsizetype from = 0;
        // Runs and lines are independent: a run may span several lines and a line several runs.
        // The run "a\nb" gives "a", a new block and "b", and a closing line feed leaves an empty
        // last block.
        while (from <= run.text.size()) {
            qsizetype feed = run.text.indexOf(u'\n', from);
            qsizetype to = feed < 0 ? run.text.size() : feed;
            if (to > from) {
                if (run.format != pendingFormat)
                    flush();
                pendingFormat = run.format;
                pending += QStringView(run.text).mid(from, to - from);
            }
            if (feed < 0)
                break;
            // Gathered text belongs to the block that ends here and would land in the next one if
            // it were written later.
            flush();
            cursor.insertBlock(block, QTextCharFormat());
            from = feed + 1;
        }
    }
    flush();
    cursor.endEditBlock();
}

std::optional<qreal> HunkMeasurer::height(const StyledText& text, const QFont& font, qreal gutterWidth,
                                          qreal width) {
    // Written as a negation so that NaN is refused too.
    if (!(width > 0))
        return std::nullopt;
    if (!filled_ || text_ != text || font_ != font || gutterWidth_ != gutterWidth) {
        text_ = text;
        font_ = font;
        gutterWidth_ = gutterWidth;
        fill(document_, text_, font_, gutterWidth_);
        filled_ = true;
        // No accepted width equals -1, so the refilled document has its width set again below.
        width_ = -1;
    }
    if (width_ != width) {
        width_ = width;
        document_.setTextWidth(width);
    }
    return document_.documentLayout()->documentSize().height();
}

} // namespace corvanta
