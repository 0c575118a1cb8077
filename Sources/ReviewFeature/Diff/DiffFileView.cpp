/*
 * Styles a single diff line and chooses the colours of its band, gutter and find marks. lineText
 * splits the content into highlighter tokens, cuts each token where marked whitespace begins or
 * ends, and appends the pieces as formatted runs. Find marks come last and replace the background
 * of the runs they cover, leaving the syntax colour in place. Offsets count UTF-16 units of the
 * text rebuilt from the tokens, which ties the steps together.
 */
#include "ReviewFeature/Diff/DiffFileView.h"

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaUI/Highlighting/CodeHighlighter.h"
#include "CorvantaUI/Highlighting/HighlightedLine.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <algorithm>

namespace corvanta {

namespace {

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

bool isSpaceOrTab(QChar character) {
    return character == u' ' || character == u'\t';
}

// Sets the background of the units inside the ranges (sorted by start) over whatever runs they fall
// in, splitting runs at the ranges' ends. One pass over the runs and the ranges.
void paintBackground(StyledText& text, std::vector<TextRange> ranges, const QColor& colour) {
    if (ranges.empty())
        return;
    std::sort(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.start < b.start; });
    QList<StyledText::Run> runs;
    // A range lying inside one run can split it in three, hence two extra runs for each range.
    runs.reserve(text.runs.size() + 2 * static_cast<qsizetype>(ranges.size()));
    auto range = ranges.begin();
    qsizetype position = 0;
    // With runs "abc" and "def" and a range at 2 of length 2, the result is "ab", painted "c",
    // painted "d", "ef". The range stays current after the first run and is finished in the
    // second.
    for (auto& run : text.runs) {
        const qsizetype runEnd = position + run.text.size();
        qsizetype cut = position; // units before it are already placed
        while (range != ranges.end() && range->start < runEnd) {
            // Starting no earlier than cut keeps overlapping ranges from placing the same units
            // twice; a range already covered ends up with from >= to and is skipped.
            qsizetype from = std::max(range->start, cut);
            qsizetype to = std::min(range->end(), runEnd);
            if (from < to) {
                if (from > cut)
                    runs.push_back({run.text.mid(cut - position, from - cut), run.format});
                auto painted = run.format;
                painted.setBackground(colour);
                runs.push_back({run.text.mid(from - position, to - from), painted});
                cut = to;
            }
            if (range->end() > runEnd)
                break; // the range goes on in the next run
            ++range;
        }
        if (cut < runEnd)
            runs.push_back({run.text.mid(cut - position), run.format});
        position = runEnd;
    }
    text.runs = std::move(runs);
}

} // namespace

QColor DiffFileView::lineBackground(DiffLine::Kind kind, const QPalette& palette) {
    switch (kind) {
    case DiffLine::Kind::addition:
        return withAlpha(InterfaceColors::green(palette), 0.15);
    case DiffLine::Kind::deletion:
        return withAlpha(InterfaceColors::red(palette), 0.15);
    case DiffLine::Kind::context:
        break;
    }
    return {};
}

QColor DiffFileView::gutterBackground(DiffLine::Kind kind, bool selected, const QPalette& palette) {
    QColor colour = lineBackground(kind, palette);
    // A context line has no colour, so its gutter stays without one even when selected.
    if (colour.isValid())
        colour.setAlphaF(selected ? 0.35 : 0.15);
    return colour;
}

QColor DiffFileView::findColour(const QPalette& palette) {
    QColor yellow = InterfaceColors::isDark(palette) ? QColor(255, 214, 10) : QColor(255, 204, 0);
    return withAlpha(yellow, 0.45);
}

StyledText DiffFileView::lineText(const DiffLine& line) const {
    const QColor background = lineBackground(line.kind, palette);
    const QColor whitespace = CodeStyle::whitespaceColour(palette);

    auto tokens = CodeHighlighter::tokens(line.content, languageForPath(file.path));
    // The line as the tokens give it, so that every position below counts the same units.
    std::vector<QString> pieces;
    pieces.reserve(tokens.size());
    QString content;
    for (auto& token : tokens) {
        pieces.push_back(QString::fromStdString(token.text));
        content += pieces.back();
    }

    // For "a  " this stops at 1, and for a line of nothing but spaces and tabs at 0, so the whole
    // line then counts as trailing.
    qsizetype trailingStart = content.size();
    while (trailingStart > 0 && isSpaceOrTab(content.at(trailingStart - 1)))
        --trailingStart;

    StyledText text;
    qsizetype offset = 0;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const QColor foreground = HighlightedLine::colour(tokens[index].kind, palette);
        // The offset places the token within the line, since whether a space is trailing depends
        // on the line and not on the token.
        for (auto& run : whitespaceRuns(pieces[index], offset, trailingStart)) {
            QTextCharFormat format;
            format.setForeground(foreground);
            // A format holds one background, so marked whitespace takes the place of the added or
            // deleted band.
            if (run.isMarked)
                format.setBackground(whitespace);
            else if (background.isValid())
                format.setBackground(background);
            text.append(std::move(run.text), format);
        }
        offset += pieces[index].size();
    }

    // Must follow the loop, because the ranges are positions in the complete line and are painted
    // over the finished runs.
    if (findRanges)
        markFound(findRanges(content), content, text, findColour(palette));

    // An empty line gets one space to carry its band. It is added after the find marks because it
    // is not part of the content.
    if (text.runs.isEmpty()) {
        QTextCharFormat format;
        if (background.isValid())
            format.setBackground(background);
        text.append(QStringLiteral(" "), format);
    }
    return text;
}

std::vector<DiffFileView::Run> DiffFileView::whitespaceRuns(const QString& token, qsizetype from,
                                                            qsizetype trailingStart) {
    std::vector<Run> runs;
    for (qsizetype index = 0; index < token.size(); ++index) {
        QChar character = token.at(index);
        // For "\tx  " the trailing run starts at 2, giving a marked tab, an unmarked "x" and a
        // marked pair of spaces. A space before "x" would stay unmarked.
        bool marked = character == u'\t' || (character == u' ' && from + index >= trailingStart);
        if (runs.empty() || runs.back().isMarked != marked)
            runs.push_back({QString(), marked});
        runs.back().text += character;
    }
    return runs;
}

void DiffFileView::markFound(const std::vector<TextRange>& ranges, const QString& line, StyledText& text,
                             const QColor& colour) {
    (void)line; // the styled text holds the line's units in the same order
    qsizetype length = 0;
    for (auto& run : text.runs)
        length += run.text.size();
    std::vector<TextRange> valid;
    for (const auto& range : ranges) {
        // Comparing with length - range.start avoids the overflow that start + length could have;
        // start is already known to lie within the text. Ranges accepted before the bad one are
        // still painted.
        if (range.start < 0 || range.length < 0 || range.start > length ||
            range.length > length - range.start)
            break;
        if (range.length > 0)
            valid.push_back(range);
    }
    paintBackground(text, std::move(valid), colour);
}

} // namespace corvanta
