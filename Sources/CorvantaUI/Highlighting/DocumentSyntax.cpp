/*
 * Keeps a syntax tree in step with a text that is being edited. change() applies an edit to the
 * text, the line feed index and the tree, and notes the changed spans; a parse then reuses the
 * edited tree and reports where highlighting may differ. A parse is split into startParse, run and
 * finishParse, so that run works on its own copy of the text while edits go on. finishParse then
 * carries the new tree through those edits. Only one parse can be out at a time, and ranges()
 * queries whichever tree is current.
 */
#include "CorvantaUI/Highlighting/DocumentSyntax.h"

#include "CorvantaUI/Highlighting/HighlightsGrammar.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace corvanta {

using namespace CodeHighlighter;

namespace {

// The parser counts bytes in 32 bits, so this is the longest text, in UTF-16 units, whose byte
// length still fits.
constexpr std::size_t longestText = std::numeric_limits<std::uint32_t>::max() / bytesPerUnit;

// Where a position of the text before an edit stands after it; a position inside the replaced stretch
// goes to its start, or to its end when it ends a span.
std::size_t moved(std::size_t at, const TSInputEdit& edit, bool isEnd) {
    // For an edit that replaces 5 to 8 with text ending at 10, position 12 moves to 14, while 6
    // becomes 5 as a start or 10 as an end. A span cut by the edit thus grows to cover all the
    // inserted text.
    const std::size_t start = edit.start_byte / bytesPerUnit;
    const std::size_t oldEnd = edit.old_end_byte / bytesPerUnit;
    const std::size_t newEnd = edit.new_end_byte / bytesPerUnit;
    if (at <= start)
        return at;
    if (at >= oldEnd)
        return at - oldEnd + newEnd;
    return isEnd ? newEnd : start;
}

// Spans sorted and merged, those that touch joined.
std::vector<DocumentSyntax::Span> merged(std::vector<DocumentSyntax::Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
    std::vector<DocumentSyntax::Span> result;
    for (const auto& span : spans) {
        // Sorting by start means only the last result can touch the next span: 0 to 3, 3 to 5 and
        // 9 to 10 become 0 to 5 and 9 to 10. The maximum matters when a span lies wholly inside
        // the one before it.
        if (!result.empty() && span.from <= result.back().to)
            result.back().to = std::max(result.back().to, span.to);
        else
            result.push_back(span);
    }
    return result;
}

// Reports where the two trees differ in structure, which can lie well away from the edit, as when
// an opened comment swallows the lines below. The old tree must already carry the edits that lead
// to the fresh one's text, or the positions would not correspond.
void appendChangedRanges(const TSTree* old, const TSTree* fresh, std::vector<DocumentSyntax::Span>& spans) {
    std::uint32_t count = 0;
    TSRange* changed = ts_tree_get_changed_ranges(old, fresh, &count);
    for (std::uint32_t i = 0; i < count; ++i)
        spans.push_back({changed[i].start_byte / bytesPerUnit, changed[i].end_byte / bytesPerUnit});
    // The library allocates the array and leaves it to the caller to free.
    std::free(changed);
}

} // namespace

// Everything one parse needs, so that run() touches nothing of the document. It owns the text
// copy, the parser on loan and the tree copy; run() fills in fresh and adds to spans.
class DocumentSyntax::Parse {
public:
    std::u16string text;
    std::unique_ptr<TSParser, ParserDeleter> parser;
    std::unique_ptr<TSTree, TreeDeleter> old;
    std::unique_ptr<TSTree, TreeDeleter> fresh;
    std::vector<Span> spans;
};

// The document's data between calls. Text, lineFeeds and tree describe the same version of the
// text whenever a method returns, since change() updates all three. The parser is null while a
// parse is out.
struct DocumentSyntax::State {
    SyntaxLanguage language;
    const LanguageConfiguration* configuration = nullptr;
    std::u16string text;
    // Where each line feed stands, in order: a position's row and column are found without reading
    // the text before it.
    std::vector<std::size_t> lineFeeds;
    std::unique_ptr<TSParser, ParserDeleter> parser;
    std::unique_ptr<TSTree, TreeDeleter> tree;
    std::unique_ptr<TSQueryCursor, CursorDeleter> cursor;
    // Where the text changed since the last parse, in order and apart.
    std::vector<Span> changed;
    // The edits made while a parse is out, to move its tree along when it comes back.
    std::vector<TSInputEdit> editsSinceStart;
    bool parseOut = false;

    TSPoint point(std::size_t position) const {
        // The number of line feeds before the position is its row. With feeds at 3 and 7, position
        // 5 is in row 1, whose line starts at 4, so its column is one unit, given in bytes. A
        // position on a feed belongs to the line that feed ends.
        auto after = std::lower_bound(lineFeeds.begin(), lineFeeds.end(), position);
        auto row = static_cast<std::uint32_t>(after - lineFeeds.begin());
        std::size_t lineStart = after == lineFeeds.begin() ? 0 : *(after - 1) + 1;
        return {row, static_cast<std::uint32_t>((position - lineStart) * bytesPerUnit)};
    }

    TSTree* parse(const TSTree* old) const {
        return ts_parser_parse_string_encoding(parser.get(), old, reinterpret_cast<const char*>(text.data()),
                                               static_cast<std::uint32_t>(text.size() * bytesPerUnit),
                                               nativeUtf16);
    }
};

DocumentSyntax::DocumentSyntax(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Moving hands over the State pointer. The object moved from has none, and may then only be
// destroyed or assigned to, because the methods that read the state do not check for null.
DocumentSyntax::DocumentSyntax(DocumentSyntax&&) noexcept = default;
DocumentSyntax& DocumentSyntax::operator=(DocumentSyntax&&) noexcept = default;
DocumentSyntax::~DocumentSyntax() = default;

// Builds a document with a complete first parse, made synchronously. Returns none for an empty or
// too long text, a language without grammar, or a parser that fails, so an existing document has a
// configuration and a tree.
std::optional<DocumentSyntax> DocumentSyntax::parse(std::u16string text, SyntaxLanguage language) {
    if (text.empty() || text.size() > longestText)
        return std::nullopt;
    const auto* configuration = languageConfiguration(language);
    if (!configuration)
        return std::nullopt;
    auto state = std::make_unique<State>();
    state->language = language;
    state->configuration = configuration;
    state->text = std::move(text);
    for (std::size_t i = 0; i < state->text.size(); ++i)
        if (state->text[i] == u'\n')
            state->lineFeeds.push_back(i);
    state->parser.reset(ts_parser_new());
    if (!ts_parser_set_language(state->parser.get(), configuration->language))
        return std::nullopt;
    state->tree.reset(state->parse(nullptr));
    if (!state->tree)
        return std::nullopt;
    state->cursor.reset(ts_query_cursor_new());
    return DocumentSyntax(std::move(state));
}

bool DocumentSyntax::hasGrammar(SyntaxLanguage language) {
    return languageConfiguration(language) != nullptr;
}

SyntaxLanguage DocumentSyntax::language() const {
    return state_->language;
}

const std::u16string& DocumentSyntax::text() const {
    return state_->text;
}

bool DocumentSyntax::change(std::size_t position, std::size_t removed, std::u16string_view inserted) {
    auto& state = *state_;
    auto& text = state.text;
    // The first test must come before the subtraction, which would wrap around for a position past
    // the end.
    if (position > text.size() || removed > text.size() - position)
        return false;
    const auto length = text.size() - removed + inserted.size();
    // An edit that would leave the text empty or too long is refused before anything is altered,
    // so after false the document still holds its previous text.
    if (length > longestText || length == 0)
        return false;

    TSInputEdit change{};
    change.start_byte = static_cast<std::uint32_t>(position * bytesPerUnit);
    change.old_end_byte = static_cast<std::uint32_t>((position + removed) * bytesPerUnit);
    change.new_end_byte = static_cast<std::uint32_t>((position + inserted.size()) * bytesPerUnit);
    // Both points describe the text before the edit and must be taken while lineFeeds still
    // matches it.
    change.start_point = state.point(position);
    change.old_end_point = state.point(position + removed);

    // The inserted view is read again below, after this replacement, so it must not point into the
    // document's own text.
    text.replace(position, removed, inserted);
    auto& feeds = state.lineFeeds;
    // Feeds from first up to last lie in the removed stretch. With feeds at 3, 7 and 12, replacing
    // 4 units at 5 by one line feed shifts 12 to 9, drops 7 and adds 5, which gives 3, 5 and 9.
    auto first = std::lower_bound(feeds.begin(), feeds.end(), position);
    auto last = std::lower_bound(first, feeds.end(), position + removed);
    // Signed, because an edit that removes more than it inserts moves later feeds back.
    const auto shift = static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(removed);
    for (auto after = last; after != feeds.end(); ++after)
        *after = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*after) + shift);
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < inserted.size(); ++i)
        if (inserted[i] == u'\n')
            added.push_back(position + i);
    // Erasing invalidates the iterators, so first is taken anew and marks where the added feeds
    // keep the list in order.
    first = feeds.erase(first, last);
    feeds.insert(first, added.begin(), added.end());
    // This point belongs to the text after the edit, so it waits until the feeds are updated.
    change.new_end_point = state.point(position + inserted.size());

    // Moves the tree's nodes to their new positions. Queries made before the next parse then line
    // up with the text, and that parse can reuse the parts left untouched.
    ts_tree_edit(state.tree.get(), &change);
    // Older spans are moved before the new one is added, since the new one is already in positions
    // after the edit. A pure deletion adds an empty span, which still marks the document as
    // unparsed.
    for (auto& span : state.changed)
        span = {moved(span.from, change, false), moved(span.to, change, true)};
    state.changed.push_back({position, position + inserted.size()});
    state.changed = merged(std::move(state.changed));
    if (state.parseOut)
        state.editsSinceStart.push_back(change);
    return true;
}

bool DocumentSyntax::isParsed() const {
    // An edit made while a parse is out stays in changed after that parse finishes, so the result
    // remains false until a further parse.
    return state_->changed.empty() && !state_->parseOut;
}

// The three steps in one blocking call. Returns none when another parse is out or the parser
// fails.
std::optional<std::vector<DocumentSyntax::Span>> DocumentSyntax::parse() {
    auto parse = startParse();
    if (!parse)
        return std::nullopt;
    run(*parse);
    return finishParse(*parse);
}

std::shared_ptr<DocumentSyntax::Parse> DocumentSyntax::startParse() {
    auto& state = *state_;
    // The parser is lent to the running parse, so a second parse cannot begin before finishParse
    // returns it.
    if (state.parseOut || !state.parser)
        return nullptr;
    auto parse = std::make_shared<Parse>();
    parse->text = state.text;
    parse->parser = std::move(state.parser);
    // The copy shares nodes with the original and is cheap. It stays as it is now while change()
    // goes on editing the document's own tree.
    parse->old.reset(ts_tree_copy(state.tree.get()));
    parse->spans = std::move(state.changed);
    // A moved-from vector has no guaranteed contents, so it is cleared explicitly; from here on
    // changed collects only edits this parse has not seen.
    state.changed.clear();
    state.parseOut = true;
    return parse;
}

// Uses only the Parse, never the document's state, so edits can continue meanwhile. The Parse must
// not be used elsewhere until this returns.
void DocumentSyntax::run(Parse& parse) {
    parse.fresh.reset(ts_parser_parse_string_encoding(
        parse.parser.get(), parse.old.get(), reinterpret_cast<const char*>(parse.text.data()),
        static_cast<std::uint32_t>(parse.text.size() * bytesPerUnit), nativeUtf16));
    if (parse.fresh)
        appendChangedRanges(parse.old.get(), parse.fresh.get(), parse.spans);
}

std::optional<std::vector<DocumentSyntax::Span>> DocumentSyntax::finishParse(Parse& parse) {
    auto& state = *state_;
    state.parseOut = false;
    state.parser = std::move(parse.parser);
    // Taken out in any case, so that the next parse begins with an empty list even when this one
    // failed.
    auto edits = std::move(state.editsSinceStart);
    state.editsSinceStart.clear();
    if (!parse.fresh || !state.parser)
        return std::nullopt;
    // The parse saw the text as it was at its start; the edits made since move its tree and its spans.
    std::vector<Span> spans = std::move(parse.spans);
    // The edits are applied in the order they were made, because each one's positions assume those
    // before it.
    for (const auto& edit : edits) {
        ts_tree_edit(parse.fresh.get(), &edit);
        for (auto& span : spans)
            span = {moved(span.from, edit, false), moved(span.to, edit, true)};
    }
    // The replaced tree stays with the parse: freeing it walks every node the new one does not share
    // (all the children of a long file's root), so it is freed where the parse ends.
    std::swap(state.tree, parse.fresh);
    // The spans are in positions of the current text, and moving them can make neighbours touch,
    // hence the second merge.
    return merged(std::move(spans));
}

// Clamps the span to the text and queries only that part. Captures that merely overlap the span
// are included, so a range may begin before it or end after it. The document's one cursor is
// reused by every call, so calls must not overlap even though the method is const.
std::vector<ClassifiedRange> DocumentSyntax::ranges(Span span) const {
    auto& state = *state_;
    std::vector<ClassifiedRange> result;
    const auto from = static_cast<std::uint32_t>(std::min(span.from, state.text.size()) * bytesPerUnit);
    const auto to = static_cast<std::uint32_t>(std::min(span.to, state.text.size()) * bytesPerUnit);
    appendRanges(*state.configuration, ts_tree_root_node(state.tree.get()), *state.cursor,
                 std::pair{from, to}, result);
    return result;
}

} // namespace corvanta
