/*
 * Numbers the lines of a hunk and joins each gutter with its styled code into the text of the
 * whole hunk. numbered runs first; hunkText then takes its entries and appends gutterText and
 * lineText for each. An entry's index is also its line number in a DiffSelection, so the entries
 * must keep the hunk's order.
 */
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "ReviewFeature/Diff/DiffFileView.h"

#include <QFontMetricsF>

namespace corvanta {

namespace {

// Right-aligned in four columns; a longer number is written whole.
QString aligned(std::int64_t number) {
    return QString::number(number).rightJustified(4, u' ');
}

// As wide as a padded number, so a line missing on one side keeps its columns.
const QString blank = QStringLiteral("    ");

QChar marker(DiffLine::Kind kind) {
    switch (kind) {
    case DiffLine::Kind::addition:
        return u'+';
    case DiffLine::Kind::deletion:
        return u'-';
    case DiffLine::Kind::context:
        break;
    }
    return u' ';
}

} // namespace

std::vector<DiffFileView::NumberedLine> DiffFileView::numbered(const DiffHunk& hunk) {
    std::vector<NumberedLine> entries;
    entries.reserve(hunk.lines.size());
    // Each side counts only the lines it has. From old 10 and new 12, a context line shows 10 and
    // 12, a following deletion shows old 11, and an addition after that shows new 13.
    std::int64_t oldNumber = hunk.oldStart;
    std::int64_t newNumber = hunk.newStart;
    for (const auto& line : hunk.lines) {
        switch (line.kind) {
        case DiffLine::Kind::context:
            entries.push_back({line, aligned(oldNumber++) + u' ' + aligned(newNumber++)});
            break;
        case DiffLine::Kind::addition:
            entries.push_back({line, blank + u' ' + aligned(newNumber++)});
            break;
        case DiffLine::Kind::deletion:
            entries.push_back({line, aligned(oldNumber++) + u' ' + blank});
            break;
        }
    }
    return entries;
}

StyledText DiffFileView::gutterText(const NumberedLine& entry, bool selected) const {
    QTextCharFormat format;
    format.setForeground(InterfaceColors::secondaryLabel(palette));
    QColor background = gutterBackground(entry.line.kind, selected, palette);
    if (background.isValid())
        format.setBackground(background);
    StyledText text;
    // Two columns of four and their space make 9 units; space, marker and space bring it to the 12
    // of hunkGutterLength.
    text.append(entry.numbers + u' ' + marker(entry.line.kind) + u' ', format);
    return text;
}

qreal DiffFileView::gutterWidth() const {
    return QFontMetricsF(codeFont).horizontalAdvance(QString(hunkGutterLength, u' '));
}

StyledText DiffFileView::hunkText(std::int64_t hunkIndex, const std::vector<NumberedLine>& entries) const {
    StyledText text;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (index > 0)
            text.append(QStringLiteral("\n"));
        bool selected = selections.contains(DiffSelection{hunkIndex, static_cast<std::int64_t>(index)});
        text.runs += gutterText(entries[index], selected).runs;
        text.runs += lineText(entries[index].line).runs;
    }
    return text;
}

} // namespace corvanta
