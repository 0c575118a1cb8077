#pragma once

// Colours a whole code document from the highlighter's document-wide ranges. The ranges are computed
// once per change of the text and cached as one kind per UTF-16 position; each block then takes its
// colours from that table. Colours live in the blocks' layouts, so they are no edit: they stay out of
// the undo stack and leave the modified flag alone.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaUI/Highlighting/ClassifiedRange.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvanta {

class DocumentHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    explicit DocumentHighlighter(QTextDocument* document);

    // Computes the ranges of the document's current text for the language and colours every block.
    // With no language nothing is computed and the text keeps the colours it has.
    void highlight(std::optional<SyntaxLanguage> language);

    // The ranges of the last highlighting, as the highlighter gave them.
    const std::vector<ClassifiedRange>& ranges() const { return ranges_; }

    // The colour of a kind in the editor, for the widget's palette; plain text has none of its own.
    static std::optional<QColor> colour(SyntaxToken::Kind kind, const QPalette& palette);

protected:
    void highlightBlock(const QString& text) override;

private:
    static constexpr std::int8_t uncoloured = -1;

    std::vector<ClassifiedRange> ranges_;
    // The kind at each UTF-16 position of the text the ranges were computed on; a later range wins.
    std::vector<std::int8_t> kinds_;
    std::array<QTextCharFormat, 5> formats_;
    bool highlighting_ = false;
};

} // namespace corvanta
