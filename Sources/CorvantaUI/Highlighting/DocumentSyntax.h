#pragma once

// The parse of one edited document, kept from edit to edit so that an edit re-parses only what it
// touched, tells which stretches of the text may have changed colour, and the classified ranges of any
// stretch come from the kept tree instead of a parse of the whole text. For languages with a grammar;
// the ranges are those `CodeHighlighter::classifiedRanges` gives for the same text.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaUI/Highlighting/ClassifiedRange.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class DocumentSyntax {
public:
    // A stretch of the text in UTF-16 code units: `from` included, `to` not.
    struct Span {
        std::size_t from = 0;
        std::size_t to = 0;
        bool operator==(const Span&) const = default;
    };

    // The whole text parsed; none when the language has no grammar or the text cannot be parsed (empty,
    // or too long for the parser's 32-bit byte offsets).
    static std::optional<DocumentSyntax> parse(std::u16string text, SyntaxLanguage language);
    // Whether the language has a grammar, so that a text of it can be parsed.
    static bool hasGrammar(SyntaxLanguage language);

    DocumentSyntax(DocumentSyntax&&) noexcept;
    DocumentSyntax& operator=(DocumentSyntax&&) noexcept;
    ~DocumentSyntax();

    SyntaxLanguage language() const;
    // The text as the edits left it.
    const std::u16string& text() const;

    // Replaces the `removed` units at `position` with `inserted` and moves the kept tree along without
    // parsing: nodes after the edit shift, those around it stretch, so ranges read before the next parse
    // are close to right. False when the edit does not fit the text or the result would be too long:
    // the caller parses afresh.
    bool change(std::size_t position, std::size_t removed, std::u16string_view inserted);
    // Whether the text is as the last parse saw it.
    bool isParsed() const;

    // Parses the changed text here and now, reusing the parts of the tree the changes left alone. Gives
    // the stretches of the text whose colours may have changed since the last parse (the changed text and
    // where the syntax changed), in order and apart. None when the parser fails: the caller parses afresh.
    std::optional<std::vector<Span>> parse();

    // The same parse in three steps, so that it can run on a worker thread while the text is edited
    // further: `startParse` takes a copy of the text and of the tree (none while another parse is out),
    // `run` parses on any thread, `finishParse` takes the new tree, moves it along the edits made since and
    // gives the stretches as `parse` does. A parse that is never finished costs only itself.
    class Parse;
    std::shared_ptr<Parse> startParse();
    static void run(Parse& parse);
    std::optional<std::vector<Span>> finishParse(Parse& parse);

    // The classified ranges of the query's matches that overlap the stretch, in the query's order; a
    // range may reach past the stretch.
    std::vector<ClassifiedRange> ranges(Span span) const;

private:
    struct State;
    explicit DocumentSyntax(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace corvanta
