/*
 * Decodes the text of the state document into an AppMetadata and encodes it again. Decoding first
 * walks a tape of the text and fills the members directly; whatever that path turns down is
 * decoded from the start by the JSON library. Encoding yields text in pieces, one for a plain
 * member and one per entry for a map, and takes over the pieces of the previous encoding where the
 * values are equal; joining sets the pieces out in name order. Members are numbered as
 * appmetadata::forEachMember visits them, so names, tape positions, change flags and pieces line
 * up only while that order is the same in each call.
 */
#include "CorvantaData/State/StateDocument.h"

#include "CorvantaData/State/AppMetadata+Coding.h"
#include "CorvantaData/State/StateDocument+Reviews.h"
#include "CorvantaDomain/Json/JsonTape.h"
#include "CorvantaDomain/Json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace corvanta {

namespace {

using json::Tape;
using Names = std::array<std::string_view, appmetadata::memberCount>;

// Collects the names once by visiting an empty record. The array keeps views, so the names handed
// in must live as long as the program, as literals do.
const Names& memberNames() {
    static const Names names = [] {
        Names list{};
        std::size_t at = 0;
        const AppMetadata empty;
        appmetadata::forEachMember(
            [&](const char* name, const auto&) {
                // Names beyond the array are counted but not stored, so a surplus is reported
                // below and does not write past the end.
                if (at < list.size())
                    list[at] = name;
                ++at;
            },
            empty);
        if (at != list.size())
            throw std::logic_error("appmetadata::memberCount differs from the members of AppMetadata");
        return list;
    }();
    return names;
}

// Member indices in the order of their names: the document's key order, and a table to look names up.
const std::array<std::size_t, appmetadata::memberCount>& membersByName() {
    static const auto order = [] {
        std::array<std::size_t, appmetadata::memberCount> list{};
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i] = i;
        // Sorts positions, not names: for members visited as b, c, a the table is 2, 0, 1.
        std::sort(list.begin(), list.end(),
                  [](std::size_t a, std::size_t b) { return memberNames()[a] < memberNames()[b]; });
        return list;
    }();
    return order;
}

// Binary search through the sorted table. lower_bound stops at the first name not less than the
// one sought, so equality has to be tested as well: among a, b, c, a search for bb stops at c and
// yields nothing.
std::optional<std::size_t> memberIndex(std::string_view name) {
    const auto& order = membersByName();
    auto it = std::lower_bound(order.begin(), order.end(), name, [](std::size_t index, std::string_view key) {
        return memberNames()[index] < key;
    });
    if (it == order.end() || memberNames()[*it] != name)
        return std::nullopt;
    return *it;
}

// ---- Reading from the tape, the review records and plain values by their direct readers.

using statedocument::expect;
using statedocument::fields;
using statedocument::read;
using statedocument::Refused;
using statedocument::required;

// Other records: each one, small, as the library's value, read by its own decoder.
template <class Record> void read(const Tape& tape, std::uint32_t at, Record& out) {
    // The general case, chosen when no overload for the exact type and no more specialised
    // template is visible at the call.
    appmetadata::decode(tape.value(at), out);
}

// Declared ahead of the cached records, whose readers call it. Otherwise their lists would fall to
// the general template above.
template <class T> void read(const Tape& tape, std::uint32_t at, std::vector<T>& out);

// The cached records that hold most of the document, read without the library's value of the whole.

void read(const Tape& tape, std::uint32_t at, CachedPullRequestList& out) {
    // The bindings follow the order of the key list given to fields, so the two must be changed
    // together.
    auto [savedAt, summaries] = fields<2>(tape, at, {"savedAt", "summaries"});
    read(tape, required(summaries), out.summaries);
    read(tape, required(savedAt), out.savedAt);
}

void read(const Tape& tape, std::uint32_t at, CachedConversation& out) {
    auto [body, events, savedAt] = fields<3>(tape, at, {"body", "events", "savedAt"});
    // Here no key is required, and this sets what a missing one means: an empty object reads as an
    // empty body, no events and a savedAt in the distant past.
    out = CachedConversation{"", {}, Date::distantPast()};
    if (body)
        read(tape, body, out.body);
    if (events)
        read(tape, events, out.events);
    if (savedAt)
        read(tape, savedAt, out.savedAt);
}

void read(const Tape& tape, std::uint32_t at, CachedThreads& out) {
    auto [savedAt, threads] = fields<2>(tape, at, {"savedAt", "threads"});
    read(tape, required(threads), out.threads);
    read(tape, required(savedAt), out.savedAt);
}

void read(const Tape& tape, std::uint32_t at, CachedSummary& out) {
    auto [savedAt, summary] = fields<2>(tape, at, {"savedAt", "summary"});
    read(tape, required(summary), out.summary);
    read(tape, required(savedAt), out.savedAt);
}

// Declared ahead so that the list reader below can choose it for elements that are maps.
template <class T> void read(const Tape& tape, std::uint32_t at, std::map<std::string, T>& out);

// Dropped one by one, as appmetadata::decode does.
void read(const Tape& tape, std::uint32_t at, AppMetadata::Map<PullRequestAutomation>& out) {
    out.clear();
    // A value of another kind leaves the map empty and is not refused, unlike in the general map
    // reader, over which this overload wins for automation records.
    if (tape[at].kind != Tape::Kind::object)
        return;
    for (std::uint32_t key = at + 1; key < tape.next(at);) {
        std::uint32_t value = key + 1;
        std::string name = tape.string(key);
        if (out.contains(name))
            throw Refused{}; // a key given twice: its last value counts, which the library's way settles
        // A record that fails to decode throws before emplace_hint is entered, so nothing is
        // stored under its name. readTape later recognises it by that absence.
        try {
            out.emplace_hint(out.end(), std::move(name), pullRequestAutomationFromJson(tape.value(value)));
        } catch (const std::exception&) {
        }
        key = tape.next(value);
    }
}

template <class T> void read(const Tape& tape, std::uint32_t at, std::vector<T>& out) {
    expect(tape, at, Tape::Kind::array);
    out.clear();
    // The tape knows the number of elements, so the list is allocated once.
    out.reserve(tape[at].count);
    for (std::uint32_t element = at + 1; element < tape.next(at); element = tape.next(element))
        read(tape, element, out.emplace_back());
}

template <class T> void read(const Tape& tape, std::uint32_t at, std::map<std::string, T>& out) {
    expect(tape, at, Tape::Kind::object);
    out.clear();
    for (std::uint32_t key = at + 1; key < tape.next(at);) {
        std::uint32_t value = key + 1;
        auto size = out.size();
        // The hint makes insertion cheap when keys arrive sorted, as the writer leaves them. An
        // insertion that does not grow the map means a repeated key: with a, b, a the size stays 2
        // at the third, and the text is left to the library.
        auto it = out.emplace_hint(out.end(), tape.string(key), T{});
        if (out.size() == size)
            throw Refused{};
        // Read in place, into the entry just made.
        read(tape, value, it->second);
        key = tape.next(value);
    }
}

// Returns nothing when the tape cannot be built, the text is not an object, a known member is
// named twice, or a reader throws Refused or JsonError. A half-filled record is then discarded,
// and decodeStateDocument takes the library's way.
std::optional<AppMetadata> readTape(std::string_view text) {
    auto tape = Tape::parse(text);
    if (!tape || (*tape)[0].kind != Tape::Kind::object)
        return std::nullopt;
    constexpr std::uint32_t absent = 0; // the document itself is never a member
    std::array<std::uint32_t, appmetadata::memberCount> found{};
    // Keys and values alternate: the first key is at 1, its value at 2, and the next key at
    // next(2), past all that the value contains. This pass only notes positions; members are read
    // afterwards in visiting order.
    for (std::uint32_t key = 1; key < tape->next(0);) {
        std::uint32_t value = key + 1;
        auto plain = tape->plainString(key);
        auto index = plain ? memberIndex(*plain) : memberIndex(tape->string(key));
        // A name that AppMetadata does not have is passed over, together with its value.
        if (index) {
            if (found[*index] != absent)
                return std::nullopt;
            found[*index] = value;
        }
        key = tape->next(value);
    }
    AppMetadata record;
    try {
        std::size_t index = 0;
        appmetadata::forEachMember(
            [&](const char*, auto& member) {
                // Counts along with forEachMember, so each position belongs to the member of the
                // same number. The increment must happen for absent members too. Absent and null
                // members keep the value of a new AppMetadata.
                std::uint32_t at = found[index++];
                if (at != absent && (*tape)[at].kind != Tape::Kind::null)
                    read(*tape, at, member);
            },
            record);
        // Records the reading left out are kept as they stand, the last under a key given twice, as the
        // library keeps it; there are seldom any.
        auto automation = found[*memberIndex("pullRequestAutomation")];
        // Has to run after the members are read, because a record counts as unread when its key is
        // not in the map filled there. A member that is not an object has no entries to keep.
        if (automation != absent && (*tape)[automation].kind == Tape::Kind::object)
            for (std::uint32_t key = automation + 1; key < tape->next(automation); key = tape->next(key + 1))
                if (auto name = tape->string(key); !record.pullRequestAutomation.contains(name))
                    record.unreadAutomation.insert_or_assign(std::move(name), tape->value(key + 1));
    } catch (const Refused&) {
        return std::nullopt;
    } catch (const JsonError&) {
        return std::nullopt;
    }
    return record;
}

// ---- Writing straight into one buffer, byte for byte what the library's values would dump.

void write(std::string& out, const std::string& text) {
    json::appendText(out, text);
}
void write(std::string& out, Date date) {
    json::appendDate(out, date);
}
void write(std::string& out, bool flag) {
    json::appendBool(out, flag);
}
// Reached by std::int64_t exactly; another integer type would match the general template below
// better.
void write(std::string& out, std::int64_t number) {
    json::appendInt(out, number);
}
using statedocument::write;
// Other records through their library values.
template <class Record> void write(std::string& out, const Record& record) {
    // Calls the record's own toJson. Types with a writer declared before the call do not come
    // here, as those are the closer match.
    json::appendValue(out, toJson(record));
}
// Declared before the cached records so that their lists are written element by element and do not
// go to the general template above.
template <class T> void write(std::string& out, const std::vector<T>& list);
template <class T> void write(std::string& out, const std::map<std::string, T>& map);

// The cached records that hold most of the document, written without the library's value of the
// whole; their keys in sorted order.
void write(std::string& out, const CachedPullRequestList& list) {
    out += "{\"savedAt\":";
    write(out, list.savedAt);
    out += ",\"summaries\":";
    write(out, list.summaries);
    out += '}';
}

// Writes all three keys even when they hold nothing, although the reader accepts their absence.
void write(std::string& out, const CachedConversation& conversation) {
    out += "{\"body\":";
    write(out, conversation.body);
    out += ",\"events\":";
    write(out, conversation.events);
    out += ",\"savedAt\":";
    write(out, conversation.savedAt);
    out += '}';
}

void write(std::string& out, const CachedThreads& threads) {
    out += "{\"savedAt\":";
    write(out, threads.savedAt);
    out += ",\"threads\":";
    write(out, threads.threads);
    out += '}';
}

void write(std::string& out, const CachedSummary& cached) {
    out += "{\"savedAt\":";
    write(out, cached.savedAt);
    out += ",\"summary\":";
    write(out, cached.summary);
    out += '}';
}

template <class T> void write(std::string& out, const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        write(out, list[i]);
    }
    out += ']';
}

// std::map iterates in key order, which gives the sorted keys the document needs. An empty map
// gives {}.
template <class T> void write(std::string& out, const std::map<std::string, T>& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first)
            out += ',';
        first = false;
        // Keys go to the library as they are; its writing replaces invalid UTF-8 in them.
        json::appendString(out, key);
        out += ':';
        write(out, value);
    }
    out += '}';
}

using Piece = std::shared_ptr<const std::string>;

// The text becomes const on return and is not changed afterwards, so several encodings can share
// one piece.
template <class T> Piece piece(const T& value) {
    auto text = std::make_shared<std::string>();
    write(*text, value);
    return text;
}

// A member's text: one piece for most, one piece per entry for a map, so that an entry equal to the
// one before keeps its text.
template <class T>
StateDocumentText::Member encoded(const T& member, const T*, const StateDocumentText::Member*) {
    // The piece holds the value alone; joinedInto puts the member's name before it. Map pieces
    // differ: each contains its own key.
    return {false, {piece(member)}};
}

template <class T>
StateDocumentText::Member encoded(const std::map<std::string, T>& map, const std::map<std::string, T>* before,
                                  const StateDocumentText::Member* beforeText) {
    StateDocumentText::Member result{true, {}};
    result.pieces.reserve(map.size());
    std::string scratch;
    // Pieces are matched to the earlier entries by position, so their numbers must agree.
    // Automation text into which unread records were merged has more pieces than the map has
    // entries, and then every entry is written anew.
    bool reuse = before && beforeText && beforeText->isMap && beforeText->pieces.size() == before->size();
    auto previous = reuse ? before->begin() : typename std::map<std::string, T>::const_iterator{};
    std::size_t previousIndex = 0;
    for (const auto& [key, value] : map) {
        if (reuse) {
            // Both maps are sorted, so one forward walk suffices. With a, b, d before and b, c, d
            // now: b skips a and can take piece 1, c moves on to d and is written, d can take
            // piece 2.
            while (previous != before->end() && previous->first < key)
                ++previous, ++previousIndex;
            if (previous != before->end() && previous->first == key && previous->second == value) {
                result.pieces.push_back(beforeText->pieces[previousIndex]);
                continue;
            }
        }
        // Written into one buffer that keeps its capacity, then copied once at its final size.
        scratch.clear();
        // Keys go to the library as they are; its writing replaces invalid UTF-8 in them.
        json::appendString(scratch, key);
        scratch += ':';
        write(scratch, value);
        result.pieces.push_back(std::make_shared<const std::string>(scratch));
    }
    return result;
}

// The automation member's entries with the records that did not read put back among them, in key
// order, each as it stood; a record read under the same key wins.
StateDocumentText::Member withUnreadAutomation(StateDocumentText::Member member,
                                               const AppMetadata::Map<PullRequestAutomation>& read,
                                               const AppMetadata::Map<Json>& unread) {
    // The usual case. Otherwise member must hold exactly one piece per entry of read, in the same
    // order, since the merge below steps through both together.
    if (unread.empty())
        return member;
    StateDocumentText::Member merged{true, {}};
    merged.pieces.reserve(member.pieces.size() + unread.size());
    auto readEntry = read.begin();
    std::size_t readIndex = 0;
    for (const auto& [key, value] : unread) {
        for (; readEntry != read.end() && readEntry->first < key; ++readEntry, ++readIndex)
            merged.pieces.push_back(member.pieces[readIndex]);
        // The piece of the read record is not lost: it is copied on a later round or by the final
        // loop. With a, c read and b, c unread, the result is a, b and the read c.
        if (readEntry != read.end() && readEntry->first == key)
            continue;
        auto text = std::make_shared<std::string>();
        json::appendString(*text, key);
        *text += ':';
        json::appendValue(*text, value);
        merged.pieces.push_back(std::move(text));
    }
    for (; readIndex < member.pieces.size(); ++readIndex)
        merged.pieces.push_back(member.pieces[readIndex]);
    return merged;
}

} // namespace

namespace {

// Uses insert because it has to work on both buffer types, std::string and LargeBytes.
template <class Buffer> void append(Buffer& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

template <class Buffer> Buffer joinedInto(const StateDocumentText& document) {
    // An estimate for one allocation: 2 for the outer braces, one separator per piece, and below
    // an allowance per member for its name and punctuation. Falling short costs only a further
    // allocation.
    std::size_t size = 2;
    for (const auto& member : document.members)
        for (const auto& piece : member.pieces)
            size += piece->size() + 1;
    Buffer text;
    text.reserve(size + 64 * document.members.size());
    text.push_back('{');
    bool first = true;
    std::string name;
    for (std::size_t index : membersByName()) {
        // Needs a text with all its members. One without, as encodeStateDocument returns when
        // nothing changed, makes at throw std::out_of_range.
        const StateDocumentText::Member& member = document.members.at(index);
        if (!first)
            text.push_back(',');
        first = false;
        name.clear();
        json::appendString(name, memberNames()[index]);
        append(text, name);
        text.push_back(':');
        if (!member.isMap) {
            append(text, *member.pieces.at(0));
            continue;
        }
        // Each piece already reads key, colon, value, so only braces and commas are added here.
        text.push_back('{');
        for (std::size_t i = 0; i < member.pieces.size(); ++i) {
            if (i > 0)
                text.push_back(',');
            append(text, *member.pieces[i]);
        }
        text.push_back('}');
    }
    text.push_back('}');
    return text;
}

} // namespace

std::string StateDocumentText::joined() const {
    return joinedInto<std::string>(*this);
}

LargeBytes StateDocumentText::joinedBytes() const {
    return joinedInto<LargeBytes>(*this);
}

// The library starts over from the text, so for bad text the error the caller sees is the
// library's own, whatever stopped the tape.
AppMetadata decodeStateDocument(std::string_view text) {
    if (auto record = readTape(text))
        return std::move(*record);
    return appMetadataFromJson(json::parse(text));
}

// previousText is expected to be the encoding of *previous, since its pieces are taken over
// without comparing text. Without previous it is ignored and everything is encoded.
StateDocumentText encodeStateDocument(const AppMetadata& record, const AppMetadata* previous,
                                      const StateDocumentText* previousText) {
    StateDocumentText result;
    static const std::size_t automationIndex = *memberIndex("pullRequestAutomation");
    std::array<bool, appmetadata::memberCount> same{};
    if (previous) {
        std::size_t index = 0;
        appmetadata::forEachMember(
            [&](const char*, const auto& member, const auto& before) {
                // Unread records are written inside the automation member, so a change in them
                // alone must mark that member as changed.
                same[index] = member == before && (index != automationIndex ||
                                                   record.unreadAutomation == previous->unreadAutomation);
                result.changedMembers += same[index] ? 0 : 1;
                ++index;
            },
            record, *previous);
        // Returned without any text: changedMembers at 0 tells the caller that the earlier
        // encoding still stands.
        if (result.changedMembers == 0)
            return result;
    } else {
        result.changedMembers = appmetadata::memberCount;
    }
    // A previous text without its members, such as the result of an unchanged encoding, fails the
    // size test and is not used.
    bool reuse = previous && previousText && previousText->members.size() == appmetadata::memberCount;
    result.members.resize(appmetadata::memberCount);
    std::size_t index = 0;
    auto encodeMember = [&](const char*, const auto& member, const auto* before) {
        const StateDocumentText::Member* beforeText = reuse ? &previousText->members[index] : nullptr;
        // Copies the pointers to the pieces, not the text itself.
        if (beforeText && same[index])
            result.members[index] = *beforeText;
        else
            result.members[index] = encoded(member, beforeText ? before : nullptr, beforeText);
        // Text taken over whole already contains the unread records. Freshly encoded text has one
        // piece per read record, which is what the merge requires.
        if (index == automationIndex && !(beforeText && same[index]))
            result.members[index] = withUnreadAutomation(
                std::move(result.members[index]), record.pullRequestAutomation, record.unreadAutomation);
        ++index;
    };
    // Without a previous record each member is paired with a null pointer of its own type, because
    // a bare nullptr would not match the lambda's const auto* parameter.
    if (previous)
        appmetadata::forEachMember([&](const char* name, const auto& member,
                                       const auto& before) { encodeMember(name, member, &before); },
                                   record, *previous);
    else
        appmetadata::forEachMember(
            [&](const char* name, const auto& member) { encodeMember(name, member, decltype(&member){}); },
            record);
    return result;
}

} // namespace corvanta
