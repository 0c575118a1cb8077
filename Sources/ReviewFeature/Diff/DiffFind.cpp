/*
 * Finds a query in diff lines regardless of case and of how accented characters are composed, and
 * keeps the list of hunks that hold a match. Query and line are both turned into search keys;
 * matches are found in the line's key and mapped back through its pieces to positions in the
 * original text. The find state lists hunks rather than single occurrences, and updated, moved and
 * summary work on that list without changing the state passed in.
 */
#include "ReviewFeature/Diff/DiffFind.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace corvanta {

std::string FindTarget::identity() const {
    return file + "#" + std::to_string(hunk);
}

namespace DiffFind {

namespace {

// A stretch of the original text and the stretch of the search key it became. In an identity piece
// the two correspond unit by unit; otherwise only the piece's ends correspond.
struct Piece {
    qsizetype original = 0;
    qsizetype originalLength = 0;
    qsizetype key = 0;
    qsizetype keyLength = 0;
    bool identity = false;
};

// The text as it is compared: each normalisation segment (a starter and the marks that may combine
// with it) brought to NFC, case-folded in full and brought to NFC again. Segments never combine with
// each other, so a query's key occurs in a line's key exactly where the query matches.
struct SearchKey {
    QString key;
    std::vector<Piece> pieces;

    // Where a match starting at key position `position` starts in the original.
    qsizetype originalStart(qsizetype position) const {
        // The pieces lie end to end in the key, so the one before the first that starts after the
        // position is the one holding it.
        auto piece = std::upper_bound(pieces.begin(), pieces.end(), position,
                                      [](qsizetype value, const Piece& p) { return value < p.key; });
        if (piece == pieces.begin())
            return 0;
        --piece;
        if (position >= piece->key + piece->keyLength)
            return piece->original + piece->originalLength;
        // Inside a piece that changed length there is no matching unit, so the match widens to the
        // start of the piece.
        return piece->identity ? piece->original + (position - piece->key) : piece->original;
    }

    // Where a match ending at key position `position` ends in the original.
    qsizetype originalEnd(qsizetype position) const {
        // Picks the first piece that ends at or after the position, so a match ending on a border
        // between pieces stays with the earlier piece and does not reach into the next.
        auto piece =
            std::lower_bound(pieces.begin(), pieces.end(), position,
                             [](const Piece& p, qsizetype value) { return p.key + p.keyLength < value; });
        if (piece == pieces.end() || position <= piece->key)
            return piece == pieces.end()
                       ? (pieces.empty() ? 0 : pieces.back().original + pieces.back().originalLength)
                       : piece->original;
        return piece->identity ? piece->original + (position - piece->key)
                               : piece->original + piece->originalLength;
    }
};

// Looked up once and owned by ICU, so it must not be deleted. When it is null, each code point
// becomes its own segment and folding falls back to Qt.
const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* found = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? found : nullptr;
    }();
    return instance;
}

char32_t codePointAt(const QString& text, qsizetype index, qsizetype& length) {
    QChar unit = text.at(index);
    // A surrogate without its partner counts as one unit, so the length is at least 1 and the
    // scanning loops move on.
    if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(unit, text.at(index + 1));
    }
    length = 1;
    return unit.unicode();
}

bool startsSegment(char32_t c) {
    // A shortcut for the common case: no ASCII character combines with what stands before it.
    if (c < 0x80)
        return true;
    auto* normalizer = nfc();
    return normalizer == nullptr || normalizer->hasBoundaryBefore(static_cast<UChar32>(c));
}

QString folded(const QString& segment) {
    auto* normalizer = nfc();
    icu::UnicodeString text(reinterpret_cast<const UChar*>(segment.utf16()),
                            static_cast<int32_t>(segment.size()));
    if (normalizer == nullptr)
        return segment.toCaseFolded();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString composed = normalizer->normalize(text, status);
    composed.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can take a composed character apart, as U+01F0 becomes "j" and a combining caron, so
    // the result is composed again. ICU calls do nothing once status holds a failure, so one check
    // afterwards covers both calls.
    icu::UnicodeString result = normalizer->normalize(composed, status);
    if (U_FAILURE(status))
        return segment.toCaseFolded();
    return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

void addPiece(SearchKey& key, qsizetype original, qsizetype originalLength, const QString& piece,
              bool identity) {
    // Adjacent identity pieces merge, so a plain ASCII line ends up as a single piece.
    if (identity && !key.pieces.empty()) {
        auto& last = key.pieces.back();
        if (last.identity && last.original + last.originalLength == original) {
            last.originalLength += originalLength;
            last.keyLength += piece.size();
            key.key += piece;
            return;
        }
    }
    // The key's size is this piece's start, so it must be read before the text is appended.
    key.pieces.push_back({original, originalLength, key.key.size(), piece.size(), identity});
    key.key += piece;
}

SearchKey searchKey(const QString& text) {
    SearchKey key;
    key.key.reserve(text.size());
    qsizetype index = 0;
    while (index < text.size()) {
        qsizetype length = 0;
        char32_t first = codePointAt(text, index, length);
        qsizetype end = index + length;
        // Takes in the marks that follow. "e" and U+0301 form one segment whose key is the single
        // unit of the composed letter, so both spellings match each other and a bare "e" matches
        // neither.
        while (end < text.size()) {
            qsizetype nextLength = 0;
            char32_t next = codePointAt(text, end, nextLength);
            if (startsSegment(next))
                break;
            end += nextLength;
        }
        if (first < 0x80 && end == index + 1) {
            char16_t unit = static_cast<char16_t>(first);
            if (unit >= u'A' && unit <= u'Z')
                unit = static_cast<char16_t>(unit - u'A' + u'a');
            addPiece(key, index, 1, QString(QChar(unit)), true);
        } else {
            QString segment = text.mid(index, end - index);
            QString result = folded(segment);
            // A single code point that folds to one of the same length maps unit by unit.
            bool identity = end - index == length && result.size() == segment.size();
            addPiece(key, index, end - index, result, identity);
        }
        index = end;
    }
    return key;
}

} // namespace

std::vector<TextRange> findRanges(const QString& text, const QString& query) {
    std::vector<TextRange> ranges;
    if (query.isEmpty() || text.isEmpty())
        return ranges;
    QString needle = searchKey(query).key;
    // An empty needle would be found at every position without moving the search forward.
    if (needle.isEmpty())
        return ranges;
    SearchKey haystack = searchKey(text);
    qsizetype from = 0;
    while (from < haystack.key.size()) {
        qsizetype found = haystack.key.indexOf(needle, from, Qt::CaseSensitive);
        if (found < 0)
            break;
        qsizetype start = haystack.originalStart(found);
        qsizetype end = std::max(start, haystack.originalEnd(found + needle.size()));
        // Two key matches can map to the same original text. Searching "s" in "Straße" hits both
        // halves of the "ss" that the sharp s folds to; both map to position 4, and the second is
        // dropped.
        if (ranges.empty() || start >= ranges.back().end())
            ranges.push_back({start, end - start});
        // Continues after the match, so "aa" is found once in "aaa".
        from = found + needle.size();
    }
    return ranges;
}

DiffFindState updated(const DiffFindState& previous, const std::string& query,
                      const std::vector<DiffFile>& files) {
    // Remembered by identity and not by index, because the new list may hold other hunks before
    // it.
    auto remembered = currentTarget(previous);
    DiffFindState state;
    state.query = query;
    if (!query.empty()) {
        QString needle = QString::fromStdString(query);
        for (const auto& file : files) {
            for (std::size_t index = 0; index < file.hunks.size(); ++index) {
                const auto& lines = file.hunks[index].lines;
                bool holds = std::any_of(lines.begin(), lines.end(), [&](const DiffLine& line) {
                    return !findRanges(QString::fromStdString(line.content), needle).empty();
                });
                if (holds)
                    state.targets.push_back({file.path, static_cast<std::int64_t>(index)});
            }
        }
    }
    state.current = 0;
    // If the remembered hunk no longer matches, the first target stays current.
    if (remembered) {
        for (std::size_t index = 0; index < state.targets.size(); ++index) {
            if (state.targets[index].identity() == *remembered) {
                state.current = static_cast<std::int64_t>(index);
                break;
            }
        }
    }
    return state;
}

std::optional<std::string> currentTarget(const DiffFindState& state) {
    // Also covers the empty list, where current is 0 but there is no target.
    if (state.current < 0 || state.current >= static_cast<std::int64_t>(state.targets.size()))
        return std::nullopt;
    return state.targets[static_cast<std::size_t>(state.current)].identity();
}

DiffFindState moved(const DiffFindState& state, std::int64_t step) {
    if (state.targets.empty())
        return state;
    auto count = static_cast<std::int64_t>(state.targets.size());
    DiffFindState result = state;
    // The remainder of a negative number is negative in C++, so count is added before the second
    // one. With 3 targets, stepping -1 from 0 gives -1, then 2.
    result.current = (((state.current + step) % count) + count) % count;
    return result;
}

std::string summary(const DiffFindState& state) {
    if (state.query.empty())
        return "";
    if (state.targets.empty())
        return "No matches";
    // Both numbers count hunks with a match, so a hunk with several occurrences counts once.
    return std::to_string(state.current + 1) + " of " + std::to_string(state.targets.size());
}

} // namespace DiffFind

} // namespace corvanta
