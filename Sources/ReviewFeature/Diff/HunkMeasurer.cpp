#include "ReviewFeature/Diff/HunkMeasurer.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>

namespace corvanta {

namespace {

// One visible unit for each character Qt would take as a line or frame break.
QString shown(QString text) {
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
    block.setTextIndent(-gutterWidth);
    block.setLayoutDirection(Qt::LeftToRight);

    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.setBlockFormat(block);
    QTextCharFormat base;
    base.setFont(font);
    for (const auto& run : text.runs) {
        const QStringList lines = run.text.split(u'\n');
        for (qsizetype index = 0; index < lines.size(); ++index) {
            if (index > 0)
                cursor.insertBlock(block, QTextCharFormat());
            if (lines[index].isEmpty())
                continue;
            QTextCharFormat format = base;
            format.merge(run.format);
            cursor.insertText(shown(lines[index]), format);
        }
    }
    cursor.endEditBlock();
}

std::optional<qreal> HunkMeasurer::height(const StyledText& text, const QFont& font, qreal gutterWidth,
                                          qreal width) {
    if (!(width > 0))
        return std::nullopt;
    if (!filled_ || text_ != text || font_ != font || gutterWidth_ != gutterWidth) {
        text_ = text;
        font_ = font;
        gutterWidth_ = gutterWidth;
        fill(document_, text_, font_, gutterWidth_);
        filled_ = true;
        width_ = -1;
    }
    if (width_ != width) {
        width_ = width;
        document_.setTextWidth(width);
    }
    return document_.documentLayout()->documentSize().height();
}

} // namespace corvanta
