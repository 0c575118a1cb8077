#pragma once

// A file view over a fixed light palette, and styled text read back one UTF-16 unit at a time.

#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Diff/DiffFileView.h"

#include <QFontDatabase>
#include <vector>

namespace corvanta::testing {

inline QPalette lightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

inline QFont codeFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    return font;
}

inline DiffFileView fileView(std::string path, std::vector<DiffHunk> hunks = {}) {
    DiffFileView view;
    view.file = DiffFile(std::move(path), std::move(hunks));
    view.palette = lightPalette();
    view.codeFont = codeFont();
    return view;
}

struct Unit {
    QChar character;
    QColor foreground; // invalid when none
    QColor background; // invalid when none
};

inline std::vector<Unit> units(const StyledText& text) {
    std::vector<Unit> result;
    for (const auto& run : text.runs) {
        QColor foreground =
            run.format.hasProperty(QTextFormat::ForegroundBrush) ? run.format.foreground().color() : QColor();
        QColor background =
            run.format.hasProperty(QTextFormat::BackgroundBrush) ? run.format.background().color() : QColor();
        for (QChar character : run.text)
            result.push_back({character, foreground, background});
    }
    return result;
}

// The backgrounds, one letter a unit: "." none, "w" whitespace mark, "g" green band, "r" red band,
// "G"/"R" selected gutter green/red, "y" find mark, "?" anything else.
inline std::string backgrounds(const StyledText& text, const QPalette& palette = lightPalette()) {
    std::string letters;
    const QColor whitespace = CodeStyle::whitespaceColour(palette);
    for (const auto& unit : units(text)) {
        const QColor& b = unit.background;
        if (!b.isValid())
            letters += '.';
        else if (b == whitespace)
            letters += 'w';
        else if (b == DiffFileView::lineBackground(DiffLine::Kind::addition, palette))
            letters += 'g';
        else if (b == DiffFileView::lineBackground(DiffLine::Kind::deletion, palette))
            letters += 'r';
        else if (b == DiffFileView::gutterBackground(DiffLine::Kind::addition, true, palette))
            letters += 'G';
        else if (b == DiffFileView::gutterBackground(DiffLine::Kind::deletion, true, palette))
            letters += 'R';
        else if (b == DiffFileView::findColour(palette))
            letters += 'y';
        else
            letters += '?';
    }
    return letters;
}

} // namespace corvanta::testing
