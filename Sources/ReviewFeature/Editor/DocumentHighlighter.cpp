#include "ReviewFeature/Editor/DocumentHighlighter.h"

#include "CorvantaUI/Highlighting/CodeHighlighter.h"
#include "CorvantaUI/Highlighting/HighlightedLine.h"
#include "ReviewFeature/Editor/DocumentText.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <algorithm>

namespace corvanta {

DocumentHighlighter::DocumentHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

std::optional<QColor> DocumentHighlighter::colour(SyntaxToken::Kind kind, const QPalette& palette) {
    if (kind == SyntaxToken::Kind::plain)
        return std::nullopt;
    return HighlightedLine::colour(kind, palette);
}

void DocumentHighlighter::highlight(std::optional<SyntaxLanguage> language) {
    if (!language || !document())
        return;
    const QString text = documentText(*document());
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    ranges_ = CodeHighlighter::documentRanges(units, *language);

    kinds_.assign(units.size(), uncoloured);
    for (const ClassifiedRange& range : ranges_) {
        // A range that ends past the text belongs to another text; it is skipped.
        if (range.location > units.size() || range.length > units.size() - range.location)
            continue;
        std::fill_n(kinds_.begin() + static_cast<std::ptrdiff_t>(range.location),
                    static_cast<std::ptrdiff_t>(range.length), static_cast<std::int8_t>(range.kind));
    }

    const QPalette palette = QGuiApplication::palette();
    for (std::size_t kind = 0; kind < formats_.size(); ++kind) {
        formats_[kind] = QTextCharFormat();
        if (auto shade = colour(static_cast<SyntaxToken::Kind>(kind), palette))
            formats_[kind].setForeground(*shade);
    }

    highlighting_ = true;
    rehighlight();
    highlighting_ = false;
}

void DocumentHighlighter::highlightBlock(const QString& text) {
    // Qt recolours the blocks an edit touched on its own, before the editor highlights the whole
    // document with fresh ranges; the table then still describes the old text, so those calls colour
    // nothing.
    if (!highlighting_)
        return;
    const int start = currentBlock().position();
    const int length = static_cast<int>(text.size());
    if (start < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(length) > kinds_.size())
        return;
    int run = 0;
    while (run < length) {
        const std::int8_t kind = kinds_[static_cast<std::size_t>(start + run)];
        int end = run + 1;
        while (end < length && kinds_[static_cast<std::size_t>(start + end)] == kind)
            ++end;
        if (kind != uncoloured && kind != static_cast<std::int8_t>(SyntaxToken::Kind::plain))
            setFormat(run, end - run, formats_[static_cast<std::size_t>(kind)]);
        run = end;
    }
}

} // namespace corvanta
