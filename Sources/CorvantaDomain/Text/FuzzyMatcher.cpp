#include "CorvantaDomain/Text/FuzzyMatcher.h"

#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace corvanta::FuzzyMatcher {

namespace {

static_assert(std::endian::native == std::endian::little, "the word-wise search reads bytes low first");

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Bytes of `word` that are zero have their high bit set in the result; the lowest such bit is exact.
std::uint64_t zeroBytes(std::uint64_t word) {
    return (word - ones) & ~word & highs;
}

// Plain ASCII without CR is one character a byte (CR LF would be one character), which lets the
// common case compare bytes instead of building grapheme clusters.
bool isSimpleAscii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    // Checking a byte twice does no harm, so the last block overlaps the one before it instead of
    // ending in a byte loop whose length changes from one candidate to the next.
#ifdef __SSE2__
    if (n >= 16) {
        const __m128i cr = _mm_set1_epi8('\r');
        auto clean = [&](const char* at) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_movemask_epi8(_mm_or_si128(chunk, _mm_cmpeq_epi8(chunk, cr))) == 0;
        };
        for (std::size_t i = 0; i + 16 <= n; i += 16)
            if (!clean(p + i))
                return false;
        return clean(p + n - 16);
    }
#endif
    auto clean = [](std::uint64_t word) { return !(word & highs) && !zeroBytes(word ^ (ones * '\r')); };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (!clean(load(p + i)))
                return false;
        return clean(load(p + n - 8));
    }
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80 || p[i] == '\r')
            return false;
    return true;
}

// The first position from `from` whose lower-cased byte is `target` (ASCII), or `n`.
std::size_t findLowered(const char* p, std::size_t n, std::size_t from, char target) {
    // For a letter, setting bit 0x20 folds the upper-case letter onto it and nothing else onto it;
    // every other ASCII byte lower-cases to itself and is compared as it is.
    const bool letter = target >= 'a' && target <= 'z';
    const std::uint64_t fold = letter ? ones * 0x20 : 0;
    const std::uint64_t pattern = ones * static_cast<unsigned char>(target);
    std::size_t i = from;
#ifdef __SSE2__
    const __m128i fold16 = _mm_set1_epi8(letter ? 0x20 : 0);
    const __m128i pattern16 = _mm_set1_epi8(target);
    for (; i + 16 <= n; i += 16) {
        __m128i chunk = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), fold16);
        if (int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, pattern16)))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
    if (i < n && n >= 16) {
        // The last block again, overlapping; bytes before `i` are not counted.
        const std::size_t start = n - 16;
        __m128i chunk = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start)), fold16);
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, pattern16)));
        hits &= ~0u << (i - start);
        return hits ? start + static_cast<std::size_t>(std::countr_zero(hits)) : n;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t hits = zeroBytes((load(p + i) | fold) ^ pattern);
        if (hits)
            return i + static_cast<std::size_t>(std::countr_zero(hits) / 8);
    }
    if (i == n)
        return n;
    if (n >= 8) {
        // The last word again, overlapping: its bytes before `i` are made non-zero so that they
        // neither match nor borrow into the bytes that count.
        std::size_t skip = i - (n - 8);
        std::uint64_t word = (load(p + n - 8) | fold) ^ pattern;
        word |= (std::uint64_t{1} << (8 * skip)) - 1;
        std::uint64_t hits = zeroBytes(word);
        return hits ? n - 8 + static_cast<std::size_t>(std::countr_zero(hits) / 8) : n;
    }
    const char folded = letter ? 0x20 : 0;
    for (; i < n; ++i)
        if ((p[i] | folded) == target)
            return i;
    return n;
}

// What a code point can equal among ASCII characters once lower-cased and in NFC: itself in lower
// case, or one of the few outside ASCII that turn into one (KELVIN SIGN, the dotted capital I whose
// lower case starts with "i", GREEK QUESTION MARK, GREEK VARIA). -1 for every other, so that even NUL has an
// image of its own.
int asciiImage(char32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? static_cast<int>(c + 32) : static_cast<int>(c);
    switch (c) {
    case 0x212A:
        return 'k';
    case 0x0130:
        return 'i';
    case 0x037E:
        return ';';
    case 0x1FEF:
        return '`';
    default:
        return -1;
    }
}

// A cheap necessary condition for text outside ASCII to match an ASCII query: the query's bytes
// appear in order among the code points' ASCII images. Skips the full Unicode work for most.
bool mayMatch(std::string_view candidate, std::string_view query) {
    std::size_t q = 0;
    for (char32_t c : utf8::decode(candidate)) {
        if (q == query.size())
            break;
        if (asciiImage(c) == static_cast<unsigned char>(query[q]))
            ++q;
    }
    return q == query.size();
}

bool isSeparator(std::string_view character) {
    return character.size() == 1 && wordSeparators.find(character[0]) != std::string_view::npos;
}

// Characters match when canonically equivalent, so both sides are compared in NFC.
std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status))
        return std::string(text);
    status = U_ZERO_ERROR;
    icu::UnicodeString normalised = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    normalised.toUTF8String(out);
    return out;
}

struct Query {
    std::string text;                         // NFC
    std::vector<std::string_view> characters; // views into `text`
    bool simple = false;

    explicit Query(std::string_view raw) : text(nfc(raw)) {
        simple = isSimpleAscii(text);
        characters = unicode::graphemes(text);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
};

struct Scored {
    std::int64_t score;
    std::size_t length; // in characters
};

std::optional<Scored> scoreAscii(std::string_view candidate, std::string_view query) {
    const char* p = candidate.data();
    const std::size_t n = candidate.size();
    // Greedy matching takes, for each query character, its first occurrence after the last match.
    std::size_t positions[64];
    std::vector<std::size_t> longQuery;
    std::size_t* matched = positions;
    if (query.size() > std::size(positions)) {
        longQuery.resize(query.size());
        matched = longQuery.data();
    }
    std::size_t k = 0;
    for (std::size_t q = 0; q < query.size(); ++q) {
        // Only the candidate is lower-cased, so an upper-case letter of the query matches nothing.
        if (query[q] >= 'A' && query[q] <= 'Z')
            return std::nullopt;
        k = findLowered(p, n, k, query[q]);
        if (k == n)
            return std::nullopt;
        matched[q] = k++;
    }
    const void* slash = memrchr(p, '/', n);
    const std::size_t baseStart =
        slash ? static_cast<std::size_t>(static_cast<const char*>(slash) - p) + 1 : 0;
    std::int64_t total = 0;
    for (std::size_t q = 0; q < query.size(); ++q) {
        std::size_t at = matched[q];
        total += (q > 0 && matched[q - 1] + 1 == at) ? 4 : 1;
        if (at == 0 || wordSeparators.find(p[at - 1]) != std::string_view::npos)
            total += 2;
        if (at >= baseStart)
            total += 1;
    }
    return Scored{total, n};
}

std::optional<Scored> scoreUnicode(std::string_view candidate, const Query& query) {
    std::string lowered = nfc(unicode::lowercased(candidate));
    auto characters = unicode::graphemes(lowered);
    const std::size_t n = characters.size();
    std::size_t baseStart = 0;
    for (std::size_t k = n; k > 0; --k)
        if (characters[k - 1] == "/") {
            baseStart = k;
            break;
        }
    std::int64_t total = 0;
    std::size_t q = 0;
    std::size_t lastMatch = SIZE_MAX;
    for (std::size_t k = 0; k < n && q < query.characters.size(); ++k) {
        if (characters[k] != query.characters[q])
            continue;
        total += (lastMatch != SIZE_MAX && lastMatch + 1 == k) ? 4 : 1;
        if (k == 0 || isSeparator(characters[k - 1]))
            total += 2;
        if (k >= baseStart)
            total += 1;
        lastMatch = k;
        ++q;
    }
    if (q < query.characters.size())
        return std::nullopt;
    return Scored{total, 0};
}

std::optional<Scored> scorePrepared(std::string_view candidate, const Query& query) {
    if (query.characters.empty())
        return Scored{0, 0};
    if (isSimpleAscii(candidate)) {
        if (query.simple)
            return scoreAscii(candidate, query.text);
        // A character outside ASCII never equals one inside it once both are in NFC.
        return std::nullopt;
    }
    if (query.simple && !mayMatch(candidate, query.text))
        return std::nullopt;
    auto scored = scoreUnicode(candidate, query);
    if (scored)
        scored->length = unicode::graphemeCount(candidate);
    return scored;
}

} // namespace

std::string normalise(std::string_view query) {
    std::string lowered = unicode::lowercased(query);
    if (isSimpleAscii(lowered)) {
        std::erase_if(lowered, [](char c) { return unicode::isWhiteSpace(static_cast<unsigned char>(c)); });
        return lowered;
    }
    std::u32string codePoints = utf8::decode(lowered);
    std::erase_if(codePoints, [](char32_t c) { return unicode::isWhiteSpace(c); });
    return utf8::encode(codePoints);
}

std::optional<std::int64_t> score(std::string_view candidate, std::string_view query) {
    Query prepared(query);
    auto scored = scorePrepared(candidate, prepared);
    if (!scored)
        return std::nullopt;
    return scored->score;
}

std::vector<std::size_t> rankedIndices(const std::vector<std::string>& candidates, std::string_view query) {
    std::string normalised = normalise(query);
    std::vector<std::size_t> indices;
    if (normalised.empty()) {
        indices.resize(candidates.size());
        std::iota(indices.begin(), indices.end(), std::size_t{0});
        return indices;
    }
    Query prepared(normalised);
    struct Entry {
        std::int64_t score;
        std::size_t length;
        std::size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(candidates.size());
    std::int64_t maxScore = 0;
    std::size_t maxLength = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (auto scored = scorePrepared(candidates[i], prepared)) {
            entries.push_back({scored->score, scored->length, i});
            maxScore = std::max(maxScore, scored->score);
            maxLength = std::max(maxLength, scored->length);
        }
    }
    indices.reserve(entries.size());
    // Scores and lengths are small numbers, so two stable counting sorts (length, then score) beat
    // a comparison sort; a stable order keeps equal candidates in input order.
    if (maxLength <= (std::size_t{1} << 16) && maxScore <= (std::int64_t{1} << 16)) {
        std::vector<std::size_t> counts(std::max<std::size_t>(maxLength, static_cast<std::size_t>(maxScore)) +
                                        2);
        std::vector<Entry> byLength(entries.size());
        for (const auto& e : entries)
            ++counts[e.length + 1];
        for (std::size_t i = 1; i < counts.size(); ++i)
            counts[i] += counts[i - 1];
        for (const auto& e : entries)
            byLength[counts[e.length]++] = e;
        std::fill(counts.begin(), counts.end(), 0);
        // Higher scores first: count by distance from the best score.
        for (const auto& e : byLength)
            ++counts[static_cast<std::size_t>(maxScore - e.score) + 1];
        for (std::size_t i = 1; i < counts.size(); ++i)
            counts[i] += counts[i - 1];
        indices.resize(entries.size());
        for (const auto& e : byLength)
            indices[counts[static_cast<std::size_t>(maxScore - e.score)]++] = e.index;
        return indices;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.length < b.length;
    });
    for (const auto& entry : entries)
        indices.push_back(entry.index);
    return indices;
}

std::vector<std::string> rank(const std::vector<std::string>& candidates, std::string_view query) {
    auto indices = rankedIndices(candidates, query);
    std::vector<std::string> ranked;
    ranked.reserve(indices.size());
    // The ranked order jumps around memory; fetching a few candidates ahead hides the misses.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i + 2 * ahead < indices.size())
            __builtin_prefetch(&candidates[indices[i + 2 * ahead]]);
        if (i + ahead < indices.size())
            __builtin_prefetch(candidates[indices[i + ahead]].data());
        ranked.push_back(candidates[indices[i]]);
    }
    return ranked;
}

} // namespace corvanta::FuzzyMatcher
