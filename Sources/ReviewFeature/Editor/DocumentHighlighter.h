#pragma once

// Colours a code document by the highlighter's classified ranges and keeps the colours up to date as
// the text is edited. A language with a grammar keeps its parse from edit to edit: an edit re-parses
// what it touched (on a worker thread once the text is long, the edited lines coloured meanwhile from
// the old tree moved along the edit), the lines it changed are coloured at once, the other lines whose
// syntax changed when they are shown (the view asks) and the rest a stretch at a time while the
// application is idle. Other languages are coloured line by line. Colours live in the blocks' layouts, so
// they are no edit: they stay out of the undo stack and leave the modified flag alone.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaUI/Highlighting/ClassifiedRange.h"
#include "CorvantaUI/Highlighting/DocumentSyntax.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QTimer;

namespace corvanta {

class DocumentHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    // The most text one idle turn colours, in UTF-16 units.
    static constexpr std::size_t idleStretch = 16384;
    // The longest text whose edits are parsed on the main thread, in UTF-16 units; a parse of it takes
    // well under a millisecond, while a longer one can take several.
    static constexpr std::size_t synchronousLimit = 131072;

    explicit DocumentHighlighter(QTextDocument* document);
    ~DocumentHighlighter() override;

    // Parses the document's whole text afresh for the language, colours every block and follows the
    // edits from then on. With no language nothing is computed, the text keeps the colours it has and
    // edited lines lose theirs.
    void highlight(std::optional<SyntaxLanguage> language);
    // Stops following edits until the next `highlight`: for a replacement of the whole text that is
    // coloured afresh right after it.
    void pause();
    // The language edits are coloured with; none before the first highlight and after a pause.
    std::optional<SyntaxLanguage> language() const { return language_; }

    // Colours the lines between two positions whose colours an edit left stale; the view calls it for
    // the lines it shows.
    void colourStale(int from, int to);
    // Whether every line has the colours of the current text.
    bool isSettled() const;

    // The classified ranges of the whole current text.
    std::vector<ClassifiedRange> ranges() const;

    // The colour of a kind in the editor, for the widget's palette; plain text has none of its own.
    static std::optional<QColor> colour(SyntaxToken::Kind kind, const QPalette& palette);

signals:
    // Lines have stale colours after a parse that finished on its own: the view colours those it shows.
    void linesStale();

protected:
    void highlightBlock(const QString& text) override;

private:
    using Span = DocumentSyntax::Span;
    static constexpr std::int8_t uncoloured = -1;

    // Before Qt recolours the blocks a change reported: brings the parse up to the new text.
    void documentChanging(int position, int removed, int added);
    void followEdit(int position, int removed, int added);
    void parseAfresh();
    // Brings the parse up to the text: here and now, or on a worker for a long text.
    void parseChanges();
    // Takes a parse a worker finished: its tree, and the lines whose colours it changed.
    void takeParse(DocumentSyntax::Parse& parse);
    void markChanged(const std::optional<std::vector<Span>>& spans);
    // The kinds of a stretch of the current text, read into the window.
    void fillWindow(std::size_t from, std::size_t to);
    // Recolours the whole blocks the stretch touches.
    void recolour(std::size_t from, std::size_t to);
    void colourIdleStretch();
    void markStale(Span span);
    void clearStale(Span span);
    void moveStale(std::size_t position, std::size_t removed, std::size_t added);

    std::optional<SyntaxLanguage> language_;
    // The kept parse; none for a language without grammar, coloured line by line.
    std::optional<DocumentSyntax> syntax_;
    // The kind at each UTF-16 position of one stretch of the current text; a later range wins.
    std::size_t windowStart_ = 0;
    std::vector<std::int8_t> window_;
    // Stretches of the current text whose colours may be out of date, in order and apart.
    std::vector<Span> stale_;
    QTimer* idle_;
    // Counts the parses made afresh: a worker's parse of an earlier one is dropped.
    std::uint64_t generation_ = 0;
    bool parsing_ = false;
    std::array<QTextCharFormat, 5> formats_;
    bool recolouring_ = false;
};

} // namespace corvanta
