/*
 * Turns the classified ranges of a text into block formats by way of a window: an array with one
 * kind per UTF-16 unit of a single stretch, which highlightBlock reads. An edit reaches
 * documentChanging before Qt recolours; it moves the kept parse and the stale stretches along,
 * parses or starts a worker, and refills the window for the blocks Qt is about to ask for. Changed
 * lines elsewhere wait in stale_, which colourStale empties for shown lines and a zero-interval
 * timer empties for the rest. The generation count ties a worker's result to the parse it started
 * from.
 */
#include "ReviewFeature/Editor/DocumentHighlighter.h"

#include "CorvantaUI/Highlighting/CodeHighlighter.h"
#include "CorvantaUI/Highlighting/HighlightedLine.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "ReviewFeature/Editor/DocumentText.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>

namespace corvanta {

namespace {

// The view borrows the string's storage, so the string must outlive it unmodified; callers keep
// the text in a named local for that reason.
std::u16string_view units(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The length of the document's text, without the block separator Qt keeps after the last line.
std::size_t textLength(const QTextDocument& document) {
    // An empty document counts one character and gives 0; the clamp keeps a count of 0 from
    // wrapping to a huge unsigned length.
    return static_cast<std::size_t>(std::max(document.characterCount() - 1, 0));
}

// The text between two positions, read from the blocks it spans; line feeds between the blocks.
QString slice(const QTextDocument& document, std::size_t from, std::size_t to) {
    QString result;
    const auto length = textLength(document);
    // For the blocks "ab" at 0 and "cd" at 3, the slice 1 to 4 takes "b" from the first, the line
    // feed at 2, then "c" from the second: "b\nc".
    for (QTextBlock block = document.findBlock(static_cast<int>(from));
         block.isValid() && static_cast<std::size_t>(block.position()) < to; block = block.next()) {
        const auto start = static_cast<std::size_t>(block.position());
        const QString text = block.text();
        const auto size = static_cast<std::size_t>(text.size());
        const auto first = from > start ? from - start : 0;
        const auto last = std::min(to - start, size);
        if (last > first)
            result.append(
                QStringView(text).mid(static_cast<qsizetype>(first), static_cast<qsizetype>(last - first)));
        const auto separator = start + size;
        // The last block's separator sits at `length`, outside the text, so it never becomes a
        // line feed.
        if (separator >= from && separator < to && separator < length)
            result.append(QLatin1Char('\n'));
    }
    return result;
}

} // namespace

// The cast selects the base constructor that takes a plain parent. The one taking a document would
// attach at once, ahead of the connection made below.
DocumentHighlighter::DocumentHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), idle_(new QTimer(this)) {
    // The parse must take an edit before Qt recolours the blocks the edit touched, which it does from
    // its own handler of the same signal: this one is connected first.
    connect(document, &QTextDocument::contentsChange, this, &DocumentHighlighter::documentChanging);
    setDocument(document);
    idle_->setSingleShot(true);
    // With an interval of 0 the timer fires once pending events are handled. It is single-shot, so
    // each turn decides whether another is needed.
    idle_->setInterval(0);
    connect(idle_, &QTimer::timeout, this, &DocumentHighlighter::colourIdleStretch);
}

DocumentHighlighter::~DocumentHighlighter() = default;

std::optional<QColor> DocumentHighlighter::colour(SyntaxToken::Kind kind, const QPalette& palette) {
    if (kind == SyntaxToken::Kind::plain)
        return std::nullopt;
    return HighlightedLine::colour(kind, palette);
}

void DocumentHighlighter::highlight(std::optional<SyntaxLanguage> language) {
    if (!language || !document())
        return;
    language_ = language;
    const QPalette palette = QGuiApplication::palette();
    // Formats are indexed by the kind's number and rebuilt on each call, so a changed palette
    // takes effect with the next highlight. A kind without a colour keeps an empty format.
    for (std::size_t kind = 0; kind < formats_.size(); ++kind) {
        formats_[kind] = QTextCharFormat();
        if (auto shade = colour(static_cast<SyntaxToken::Kind>(kind), palette))
            formats_[kind].setForeground(*shade);
    }
    parseAfresh();
    // Every block is about to be recoloured, so no stretch stays stale and a waiting idle turn has
    // nothing left to do.
    stale_.clear();
    idle_->stop();
    const auto length = textLength(*document());
    if (syntax_) {
        fillWindow(0, length);
    } else {
        // Without a parse the whole text takes the highlighter's ranges, line by line as it gives them.
        const QString text = documentText(*document());
        windowStart_ = 0;
        window_.assign(length, uncoloured);
        for (const ClassifiedRange& range : CodeHighlighter::documentRanges(units(text), *language_)) {
            // Compared by subtraction so that the sum of location and length cannot overflow. With
            // a length of 10, a range at 8 of length 3 fails because 3 > 2, and is skipped whole
            // rather than clipped.
            if (range.location > length || range.length > length - range.location)
                continue;
            std::fill_n(window_.begin() + static_cast<std::ptrdiff_t>(range.location),
                        static_cast<std::ptrdiff_t>(range.length), static_cast<std::int8_t>(range.kind));
        }
    }
    // While the flag is up, colourStale and colourIdleStretch return at once, so one recolouring
    // does not start another inside it.
    recolouring_ = true;
    rehighlight();
    recolouring_ = false;
}

bool DocumentHighlighter::isSettled() const {
    // A running parse, or a tree behind its text, counts as unsettled even with no stale stretch:
    // finishing it may still mark some.
    return stale_.empty() && !parsing_ && (!syntax_ || syntax_->isParsed());
}

void DocumentHighlighter::pause() {
    language_.reset();
    syntax_.reset();
    // A worker may still be running. The raised count makes its finished handler drop the result,
    // and since takeParse will not run for it, parsing_ has to be cleared here.
    ++generation_;
    parsing_ = false;
    stale_.clear();
    window_.clear();
    idle_->stop();
}

std::vector<ClassifiedRange> DocumentHighlighter::ranges() const {
    if (!language_ || !document())
        return {};
    if (syntax_)
        return syntax_->ranges({0, syntax_->text().size()});
    const QString text = documentText(*document());
    return CodeHighlighter::documentRanges(units(text), *language_);
}

// Can leave syntax_ empty, so callers check it before use. It marks nothing stale either: a caller
// that does not recolour the whole text itself must mark it.
void DocumentHighlighter::parseAfresh() {
    syntax_.reset();
    ++generation_;
    parsing_ = false;
    window_.clear();
    if (!language_ || !DocumentSyntax::hasGrammar(*language_))
        return;
    const QString text = documentText(*document());
    syntax_ = DocumentSyntax::parse(std::u16string(units(text)), *language_);
}

void DocumentHighlighter::documentChanging(int position, int removed, int added) {
    if (!language_ || position < 0 || removed < 0 || added < 0)
        return;
    // The window's kinds sit at positions of the old text. Kept after one character is typed at
    // the start, they would colour everything one unit off.
    window_.clear();
    if (syntax_) {
        followEdit(position, removed, added);
        parseChanges();
    } else if (DocumentSyntax::hasGrammar(*language_)) {
        // An empty text has no parse; the first characters typed into it bring one.
        parseAfresh();
        if (syntax_)
            markStale({0, textLength(*document())});
    }
    if (!syntax_)
        return;
    // Qt now recolours the blocks from the one holding the position to the one holding its end (and
    // the next when something was removed); their kinds are read in one go.
    const QTextBlock first = document()->findBlock(position);
    const QTextBlock last = document()->findBlock(position + added + (removed > 0 ? 1 : 0));
    const auto from = static_cast<std::size_t>(first.isValid() ? first.position() : 0);
    const auto length = textLength(*document());
    // A block's length counts its separator. A lone line "abc" ends at 0 + 4, which is clipped to
    // the text's length of 3.
    const auto to =
        last.isValid() ? std::min(static_cast<std::size_t>(last.position() + last.length()), length) : length;
    if (from < to) {
        fillWindow(from, to);
        // These blocks count as coloured even while a worker is parsing: takeParse marks again the
        // stretches its result reports as changed.
        clearStale({from, to});
    }
    if (!stale_.empty())
        idle_->start();
}

void DocumentHighlighter::followEdit(int position, int removed, int added) {
    // This reference points into syntax_, which parseAfresh resets, so nothing may read it after
    // such a call. It still holds the text before the edit, while the document already holds the
    // new one.
    const std::u16string& old = syntax_->text();
    const auto length = textLength(*document());
    const auto from = static_cast<std::size_t>(position);
    // Qt may count the separator after the last line, which neither text holds, so both ends are
    // clipped.
    const auto oldEnd = std::min(from + static_cast<std::size_t>(removed), old.size());
    const auto newEnd = std::min(from + static_cast<std::size_t>(added), length);
    if (from > oldEnd || from > newEnd) {
        parseAfresh();
        markStale({0, length});
        return;
    }
    // Qt may report more than changed (a whole block, or the whole text after an undo): only the
    // stretch that differs is given to the parser.
    const QString fresh = slice(*document(), from, newEnd);
    const auto inserted = units(fresh);
    // The kept text with the edit applied must be as long as the document: 10 units, less 3
    // removed, plus 4 inserted, make 11. Any other length means the two have drifted apart, and
    // only a fresh parse brings them together.
    if (old.size() - (oldEnd - from) + inserted.size() != length) {
        parseAfresh();
        markStale({0, length});
        return;
    }
    // If "abc" is reported as replaced by "abxc", the head is 2 and the tail 1, so the parser is
    // told only that "x" was inserted at offset 2.
    std::size_t head = 0;
    while (from + head < oldEnd && head < inserted.size() && old[from + head] == inserted[head])
        ++head;
    std::size_t tail = 0;
    // The tail may not reach into the head. From "aa" to "aaa" the head takes 2 units, the tail
    // stays 0, and one "a" is inserted at the end.
    while (tail < oldEnd - from - head && tail < inserted.size() - head &&
           old[oldEnd - 1 - tail] == inserted[inserted.size() - 1 - tail])
        ++tail;
    const auto start = from + head;
    const auto gone = oldEnd - from - head - tail;
    const auto added16 = inserted.substr(head, inserted.size() - head - tail);
    // A report without a difference, as when only formats changed, leaves the tree and the stale
    // stretches as they are.
    if (gone == 0 && added16.empty())
        return;
    moveStale(start, gone, added16.size());
    if (!syntax_->change(start, gone, added16)) {
        parseAfresh();
        markStale({0, length});
    }
}

void DocumentHighlighter::parseChanges() {
    // One worker runs at a time. Edits made meanwhile wait in syntax_ until takeParse calls this
    // again.
    if (!syntax_ || parsing_ || syntax_->isParsed())
        return;
    if (syntax_->text().size() <= synchronousLimit) {
        markChanged(syntax_->parse());
        return;
    }
    auto parse = syntax_->startParse();
    if (!parse)
        return;
    parsing_ = true;
    auto* watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture, so a parse that ends at once is not missed. The handler compares
    // the count captured at the start with the current one; a pause or a fresh parse in between
    // makes them differ.
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, parse, generation = generation_]() mutable {
                watcher->deleteLater();
                if (generation == generation_)
                    takeParse(*parse);
                // Freeing the tree a long text's parse replaced walks most of its nodes: a worker does it.
                serviceThreadPool().start([done = std::move(parse)] {});
            });
    watcher->setFuture(QtConcurrent::run(&serviceThreadPool(), [parse] { DocumentSyntax::run(*parse); }));
}

void DocumentHighlighter::takeParse(DocumentSyntax::Parse& parse) {
    // Lowered first, since parseChanges does nothing while it is up. syntax_ is present here: both
    // places that reset it raise the generation, which the handler has just compared.
    parsing_ = false;
    markChanged(syntax_->finishParse(parse));
    // Edits made while it ran are parsed next.
    parseChanges();
    if (!stale_.empty()) {
        // The timer cannot fire before control returns to the event loop, so a directly connected
        // view colours its visible lines ahead of the idle turns.
        idle_->start();
        emit linesStale();
    }
}

// Without a list the changed lines are unknown, so the whole text is parsed again and marked. An
// empty list marks nothing.
void DocumentHighlighter::markChanged(const std::optional<std::vector<Span>>& spans) {
    if (!spans) {
        parseAfresh();
        markStale({0, textLength(*document())});
        return;
    }
    for (const Span& span : *spans)
        markStale(span);
}

// Needs `from` no greater than `to`, as the unsigned difference sizes the window. Ranges are
// clipped to it: in a window from 10 to 20, a range at 8 of length 5 fills indices 0 to 2.
void DocumentHighlighter::fillWindow(std::size_t from, std::size_t to) {
    windowStart_ = from;
    window_.assign(to - from, uncoloured);
    if (!syntax_)
        return;
    for (const ClassifiedRange& range : syntax_->ranges({from, to})) {
        const auto start = std::max(range.location, from);
        const auto end = std::min(range.location + range.length, to);
        if (start < end)
            std::fill(window_.begin() + static_cast<std::ptrdiff_t>(start - from),
                      window_.begin() + static_cast<std::ptrdiff_t>(end - from),
                      static_cast<std::int8_t>(range.kind));
    }
}

void DocumentHighlighter::recolour(std::size_t from, std::size_t to) {
    // What was asked is done, whatever lines it names: the idle turns always get on.
    clearStale({from, to});
    QTextDocument& text = *document();
    const QTextBlock first = text.findBlock(static_cast<int>(from));
    // `to` is exclusive, so the last block is looked up one unit earlier. A stretch that ends at
    // the start of a line does not pull that line in.
    const QTextBlock last = text.findBlock(static_cast<int>(std::max(from, to == 0 ? 0 : to - 1)));
    if (!first.isValid() || !last.isValid())
        return;
    const auto start = static_cast<std::size_t>(first.position());
    const auto end = std::max(
        start, std::min(static_cast<std::size_t>(last.position() + last.length()), textLength(text)));
    // The stretch has grown to whole blocks, so whatever was stale in the rest of those lines is
    // done as well.
    clearStale({start, end});
    fillWindow(start, end);
    recolouring_ = true;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        rehighlightBlock(block);
        if (block == last)
            break;
    }
    recolouring_ = false;
}

void DocumentHighlighter::colourStale(int from, int to) {
    if (recolouring_ || stale_.empty() || from < 0 || to <= from)
        return;
    const auto start = static_cast<std::size_t>(from);
    const auto end = static_cast<std::size_t>(to);
    // The matching stretches are copied first because recolour replaces stale_, which would
    // invalidate a loop running over it.
    std::vector<Span> shown;
    for (const Span& span : stale_)
        if (span.from < end && span.to > start)
            shown.push_back({std::max(span.from, start), std::min(span.to, end)});
    for (const Span& span : shown)
        recolour(span.from, span.to);
}

void DocumentHighlighter::colourIdleStretch() {
    if (stale_.empty() || recolouring_)
        return;
    const Span next = stale_.front();
    // One turn takes at most idleStretch units off the first stretch, and recolour extends that to
    // whole lines. A stretch from 0 to 40000 is thus first coloured to the end of the line around
    // 16384.
    recolour(next.from, std::min(next.to, next.from + idleStretch));
    if (!stale_.empty())
        idle_->start();
}

void DocumentHighlighter::markStale(Span span) {
    if (span.to < span.from)
        return;
    // A deletion leaves an empty stretch: the line it was on still needs its colours.
    if (span.to == span.from)
        ++span.to;
    // Finds the first stretch that does not end before the new one; it and its followers are
    // merged while they overlap or touch. With 0 to 5 and 8 to 10 present, marking 5 to 8 leaves
    // the single stretch 0 to 10.
    auto place = std::lower_bound(stale_.begin(), stale_.end(), span,
                                  [](const Span& a, const Span& b) { return a.to < b.from; });
    auto end = place;
    while (end != stale_.end() && end->from <= span.to) {
        span.from = std::min(span.from, end->from);
        span.to = std::max(span.to, end->to);
        ++end;
    }
    place = stale_.erase(place, end);
    stale_.insert(place, span);
}

// Cuts a hole and keeps what sticks out on either side: clearing 3 to 6 from the stretch 0 to 10
// leaves 0 to 3 and 6 to 10.
void DocumentHighlighter::clearStale(Span span) {
    std::vector<Span> kept;
    kept.reserve(stale_.size() + 1);
    for (const Span& each : stale_) {
        if (each.to <= span.from || each.from >= span.to) {
            kept.push_back(each);
            continue;
        }
        if (each.from < span.from)
            kept.push_back({each.from, span.from});
        if (each.to > span.to)
            kept.push_back({span.to, each.to});
    }
    stale_ = std::move(kept);
}

// Carries stretches from old positions to new ones. With 3 units removed and 1 added at 5, the
// stretch 6 to 10 becomes 5 to 8: its start lay in the removed text and falls back to 5, its end
// moves by -3 + 1. A stretch wholly inside a pure deletion becomes empty and is dropped.
void DocumentHighlighter::moveStale(std::size_t position, std::size_t removed, std::size_t added) {
    auto moved = [&](std::size_t at, bool isEnd) {
        if (at <= position)
            return at;
        if (at >= position + removed)
            return at - removed + added;
        return isEnd ? position + added : position;
    };
    std::vector<Span> kept;
    for (const Span& span : stale_) {
        Span shifted{moved(span.from, false), moved(span.to, true)};
        if (shifted.from < shifted.to)
            kept.push_back(shifted);
    }
    stale_ = std::move(kept);
}

void DocumentHighlighter::highlightBlock(const QString& text) {
    if (!language_)
        return;
    const auto start = static_cast<std::size_t>(currentBlock().position());
    const auto length = static_cast<std::size_t>(text.size());
    // The block must lie entirely in the window. Otherwise the window is refilled for this block
    // alone, which gives the same kinds at the cost of one more read.
    const bool covered = start >= windowStart_ && start + length <= windowStart_ + window_.size();
    if (!covered) {
        if (syntax_) {
            fillWindow(start, start + length);
        } else {
            // A language without grammar: each line is highlighted on its own.
            windowStart_ = start;
            window_.assign(length, uncoloured);
            for (const ClassifiedRange& range : CodeHighlighter::documentRanges(units(text), *language_)) {
                // These ranges count from the start of the line, as does the window just set up,
                // so they serve as indices directly.
                const auto end = std::min(range.location + range.length, length);
                for (auto i = range.location; i < end; ++i)
                    window_[i] = static_cast<std::int8_t>(range.kind);
            }
        }
    }
    // Equal neighbouring kinds are joined into one setFormat call. Kinds 2, 2, -1, 3, none of them
    // plain, give the calls (0, 2) and (3, 1). Qt starts each block without formats, so the gap
    // needs no call.
    const auto offset = start - windowStart_;
    std::size_t run = 0;
    while (run < length) {
        const std::int8_t kind = window_[offset + run];
        std::size_t end = run + 1;
        while (end < length && window_[offset + end] == kind)
            ++end;
        if (kind != uncoloured && kind != static_cast<std::int8_t>(SyntaxToken::Kind::plain))
            setFormat(static_cast<int>(run), static_cast<int>(end - run),
                      formats_[static_cast<std::size_t>(kind)]);
        run = end;
    }
}

} // namespace corvanta
