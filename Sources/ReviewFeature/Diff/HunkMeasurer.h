#pragma once

// The height of a hunk's text at a width, laid out in a document of its own so that asking never
// lays out what is on screen. Keeps the last text and width: asking again for them costs nothing.

#include "CorvantaUI/Highlighting/StyledText.h"

#include <QFont>
#include <QTextDocument>
#include <optional>

namespace corvanta {

class HunkMeasurer {
public:
    HunkMeasurer();

    // None for a width that is not above 0.
    std::optional<qreal> height(const StyledText& text, const QFont& font, qreal gutterWidth, qreal width);

    // Fills a document with the hunk text as the hunk view shows it: no margin, the font, each line
    // hanging under the code column, left to right, and characters that would start a line of their
    // own inside a code line shown as visible marks of the same length.
    static void fill(QTextDocument& document, const StyledText& text, const QFont& font, qreal gutterWidth);

private:
    QTextDocument document_;
    StyledText text_;
    QFont font_;
    qreal gutterWidth_ = -1;
    qreal width_ = -1;
    bool filled_ = false;
};

} // namespace corvanta
