/*
 * Reads pull-request summaries, review comments and review threads from positions on a JSON tape,
 * and appends them as JSON text to a string. A read asks for the positions of all of a record's
 * keys at once, then hands each position to the reader for that field's type; position 0 stands
 * for a missing key. A write emits the braces and, between them, the members in sorted key order,
 * each adding its own comma. Two seldom-present parts of a summary go through library values in
 * both directions. The key arrays serve reading only, so a new field needs its key array, its read
 * and its write changed together.
 */
#include "CorvantaData/State/StateDocument+Reviews.h"
#include "CorvantaDomain/Json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace corvanta::statedocument {

namespace {

// ---- Reading. Each record's key names in the order the document writes them (sorted), so that
// `fields` finds each one at its first look.

template <std::size_t N>
consteval std::size_t indexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    // The compiler does this search, so a lookup costs nothing at run time. The result is the
    // position in the sorted array: "body" in threadCommentKeys gives 2.
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return i;
    // Reaching a throw during constant evaluation is a compile error, so a misspelt key name stops
    // the build.
    throw "not one of the record's keys";
}

// The size is part of the type. One name too many does not compile; one too few leaves an empty
// view after "url", which the sorted check below rejects.
constexpr std::array<std::string_view, 25> summaryKeys = {"author",
                                                          "autofixChecks",
                                                          "awaitsCopilotReview",
                                                          "baseBranch",
                                                          "body",
                                                          "checks",
                                                          "closedAt",
                                                          "copilotReviewedAt",
                                                          "failingCheckLinks",
                                                          "hasAutomerge",
                                                          "headBranch",
                                                          "headCommit",
                                                          "headRepository",
                                                          "isDraft",
                                                          "isQueued",
                                                          "labels",
                                                          "mergeable",
                                                          "number",
                                                          "optionalFailures",
                                                          "reviewDecision",
                                                          "stackStanding",
                                                          "state",
                                                          "title",
                                                          "unresolvedComments",
                                                          "url"};
constexpr std::array<std::string_view, 8> commentKeys = {"author", "authorType", "body", "commit",
                                                         "date",   "id",         "kind", "nodeID"};
constexpr std::array<std::string_view, 7> threadKeys = {"codeContext", "comments", "id",       "isResolved",
                                                        "line",        "path",     "resolveID"};
constexpr std::array<std::string_view, 4> threadCommentKeys = {"author", "authorType", "body", "id"};
// The order is that of string_view comparison, where a prefix comes first: "author" stands before
// "authorType".
static_assert(std::is_sorted(summaryKeys.begin(), summaryKeys.end()));
static_assert(std::is_sorted(commentKeys.begin(), commentKeys.end()));
static_assert(std::is_sorted(threadKeys.begin(), threadKeys.end()));
static_assert(std::is_sorted(threadCommentKeys.begin(), threadCommentKeys.end()));

// A member that may be missing: read when there, else left as it is.
template <class T> void readIfThere(const Tape& tape, std::uint32_t at, T& out) {
    // The document itself sits at position 0 and is never a member of anything, which is why 0 is
    // free to mean missing.
    if (at != 0)
        read(tape, at, out);
}

template <class T> void readList(const Tape& tape, std::uint32_t at, std::vector<T>& out) {
    // The kind has to be settled first, since the count and the element positions below make sense
    // only for an array.
    expect(tape, at, Tape::Kind::array);
    out.clear();
    out.reserve(tape[at].count);
    // Elements follow one another from at + 1, each with its nested content, so the step is
    // next(element) and not element + 1. The list ends where the array's own next position begins.
    for (std::uint32_t element = at + 1; element < tape.next(at); element = tape.next(element))
        read(tape, element, out.emplace_back());
}

// The rare parts of a summary, read the library's way from their own small values.
template <class Part, class FromJson>
void readByLibrary(const Tape& tape, std::uint32_t at, std::optional<Part>& out, FromJson fromJson) {
    // A missing key clears the part. When it is present, whatever fromJson throws passes through
    // unchanged; readTape in StateDocument.cpp answers a JsonError by giving the text up to the
    // library.
    if (at == 0)
        out.reset();
    else
        out = fromJson(tape.value(at));
}

} // namespace

void read(const Tape& tape, std::uint32_t at, ReviewThreadComment& out) {
    auto found = fields(tape, at, threadCommentKeys);
    // id and authorType may be missing, so their positions are passed on as they are, 0 included.
    // author and body have to be there.
    read(tape, found[indexOf(threadCommentKeys, "id")], out.id);
    read(tape, found[indexOf(threadCommentKeys, "authorType")], out.authorType);
    read(tape, required(found[indexOf(threadCommentKeys, "author")]), out.author);
    read(tape, required(found[indexOf(threadCommentKeys, "body")]), out.body);
}

void read(const Tape& tape, std::uint32_t at, PullRequestSummary& out) {
    auto found = fields(tape, at, summaryKeys);
    // Reset first, because fields read through readIfThere, and the two lists guarded by an if,
    // are not touched when their key is missing. Without this a reused record would keep its old
    // values there.
    out = PullRequestSummary{};
    read(tape, required(found[indexOf(summaryKeys, "number")]), out.number);
    read(tape, required(found[indexOf(summaryKeys, "title")]), out.title);
    read(tape, required(found[indexOf(summaryKeys, "url")]), out.url);
    read(tape, required(found[indexOf(summaryKeys, "headBranch")]), out.headBranch);
    // No key from here on is required. An object holding just number, title, url and headBranch
    // reads as a summary whose fields below keep the defaults of PullRequestSummary.
    readIfThere(tape, found[indexOf(summaryKeys, "mergeable")], out.mergeable);
    readIfThere(tape, found[indexOf(summaryKeys, "reviewDecision")], out.reviewDecision);
    readIfThere(tape, found[indexOf(summaryKeys, "checks")], out.checks);
    // The test keeps position 0 away from readList, which would take the whole document for the
    // list.
    if (auto links = found[indexOf(summaryKeys, "failingCheckLinks")])
        readList(tape, links, out.failingCheckLinks);
    readIfThere(tape, found[indexOf(summaryKeys, "baseBranch")], out.baseBranch);
    readIfThere(tape, found[indexOf(summaryKeys, "state")], out.state);
    readIfThere(tape, found[indexOf(summaryKeys, "isDraft")], out.isDraft);
    readIfThere(tape, found[indexOf(summaryKeys, "hasAutomerge")], out.hasAutomerge);
    read(tape, found[indexOf(summaryKeys, "author")], out.author);
    read(tape, found[indexOf(summaryKeys, "body")], out.body);
    readIfThere(tape, found[indexOf(summaryKeys, "isQueued")], out.isQueued);
    read(tape, found[indexOf(summaryKeys, "closedAt")], out.closedAt);
    read(tape, found[indexOf(summaryKeys, "headCommit")], out.headCommit);
    readIfThere(tape, found[indexOf(summaryKeys, "awaitsCopilotReview")], out.awaitsCopilotReview);
    read(tape, found[indexOf(summaryKeys, "copilotReviewedAt")], out.copilotReviewedAt);
    readIfThere(tape, found[indexOf(summaryKeys, "unresolvedComments")], out.unresolvedComments);
    if (auto labels = found[indexOf(summaryKeys, "labels")])
        readList(tape, labels, out.labels);
    // This and stackStanding are the fields for which a library value is built, and only when the
    // key is present.
    readByLibrary(tape, found[indexOf(summaryKeys, "autofixChecks")], out.autofixChecks,
                  autofixChecksFromJson);
    read(tape, found[indexOf(summaryKeys, "headRepository")], out.headRepository);
    readByLibrary(tape, found[indexOf(summaryKeys, "stackStanding")], out.stackStanding,
                  stackStandingFromJson);
    readIfThere(tape, found[indexOf(summaryKeys, "optionalFailures")], out.optionalFailures);
}

void read(const Tape& tape, std::uint32_t at, ReviewComment& out) {
    auto found = fields(tape, at, commentKeys);
    // No reset is needed in this record: every key's position is handed to a reader, found or not.
    read(tape, required(found[indexOf(commentKeys, "id")]), out.id);
    read(tape, required(found[indexOf(commentKeys, "author")]), out.author);
    read(tape, required(found[indexOf(commentKeys, "body")]), out.body);
    read(tape, required(found[indexOf(commentKeys, "kind")]), out.kind);
    read(tape, found[indexOf(commentKeys, "nodeID")], out.nodeID);
    read(tape, found[indexOf(commentKeys, "authorType")], out.authorType);
    read(tape, found[indexOf(commentKeys, "commit")], out.commit);
    read(tape, found[indexOf(commentKeys, "date")], out.date);
}

void read(const Tape& tape, std::uint32_t at, ReviewThread& out) {
    auto found = fields(tape, at, threadKeys);
    read(tape, required(found[indexOf(threadKeys, "id")]), out.id);
    read(tape, required(found[indexOf(threadKeys, "resolveID")]), out.resolveID);
    read(tape, required(found[indexOf(threadKeys, "path")]), out.path);
    read(tape, found[indexOf(threadKeys, "line")], out.line);
    read(tape, required(found[indexOf(threadKeys, "isResolved")]), out.isResolved);
    read(tape, found[indexOf(threadKeys, "codeContext")], out.codeContext);
    // The key must be present, but its array may be empty: that gives a thread without comments.
    readList(tape, required(found[indexOf(threadKeys, "comments")]), out.comments);
}

// ---- Writing, each record's keys in sorted order as the library's objects keep them.

namespace {

// Starts a member: a comma unless it is the object's first, then the quoted key and a colon.
void key(std::string& out, std::string_view name) {
    // Relies on the caller having just written the object's opening brace, so out is not empty. A
    // finished value never ends in an opening brace, so the last character alone tells whether a
    // member came before. Name is appended without escaping and so must need none, as holds for
    // the literals passed here.
    if (out.back() != '{')
        out += ',';
    out += '"';
    out += name;
    out += "\":";
}

void member(std::string& out, std::string_view name, const std::string& text) {
    key(out, name);
    json::appendText(out, text);
}
// Number fields have to be std::int64_t. A plain int converts equally well to this overload and to
// the bool one, and the call would not compile.
void member(std::string& out, std::string_view name, std::int64_t number) {
    key(out, name);
    json::appendInt(out, number);
}
// A string literal passed as the value would land here and not in the text overload, since pointer
// to bool is a built-in conversion and is preferred to building a std::string.
void member(std::string& out, std::string_view name, bool flag) {
    key(out, name);
    json::appendBool(out, flag);
}
void member(std::string& out, std::string_view name, Date date) {
    key(out, name);
    json::appendDate(out, date);
}
// An empty list is still written, as [], unlike an empty optional, which leaves no trace.
void member(std::string& out, std::string_view name, const std::vector<std::string>& texts) {
    key(out, name);
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ',';
        json::appendText(out, texts[i]);
    }
    out += ']';
}
// An empty optional writes neither key nor comma, so the next member still sees the opening brace
// if nothing came before it. The overloads for the contained types must stay above this template:
// for standard types such as std::string, a later one in this namespace would not be found.
template <class T> void member(std::string& out, std::string_view name, const std::optional<T>& value) {
    if (value)
        member(out, name, *value);
}
// The rare parts, through their own library values.
template <class Part>
void memberByLibrary(std::string& out, std::string_view name, const std::optional<Part>& part) {
    // Tested before the key goes out, since a key without a value would spoil the object.
    if (!part)
        return;
    key(out, name);
    json::appendValue(out, toJson(*part));
}

} // namespace

// The braces are written here and the commas by the members, so a new member needs only its line
// at the right place in the key order.
void write(std::string& out, const ReviewThreadComment& comment) {
    out += '{';
    member(out, "author", comment.author);
    member(out, "authorType", comment.authorType);
    member(out, "body", comment.body);
    member(out, "id", comment.id);
    out += '}';
}

// The sequence of calls is the sequence in the text and repeats summaryKeys. A member put out of
// order would still be valid JSON, but no longer the same bytes as the library's sorted dump.
void write(std::string& out, const PullRequestSummary& s) {
    out += '{';
    member(out, "author", s.author);
    memberByLibrary(out, "autofixChecks", s.autofixChecks);
    member(out, "awaitsCopilotReview", s.awaitsCopilotReview);
    member(out, "baseBranch", s.baseBranch);
    member(out, "body", s.body);
    member(out, "checks", s.checks);
    member(out, "closedAt", s.closedAt);
    member(out, "copilotReviewedAt", s.copilotReviewedAt);
    member(out, "failingCheckLinks", s.failingCheckLinks);
    member(out, "hasAutomerge", s.hasAutomerge);
    member(out, "headBranch", s.headBranch);
    member(out, "headCommit", s.headCommit);
    member(out, "headRepository", s.headRepository);
    member(out, "isDraft", s.isDraft);
    member(out, "isQueued", s.isQueued);
    member(out, "labels", s.labels);
    member(out, "mergeable", s.mergeable);
    member(out, "number", s.number);
    member(out, "optionalFailures", s.optionalFailures);
    member(out, "reviewDecision", s.reviewDecision);
    memberByLibrary(out, "stackStanding", s.stackStanding);
    member(out, "state", s.state);
    member(out, "title", s.title);
    member(out, "unresolvedComments", s.unresolvedComments);
    member(out, "url", s.url);
    out += '}';
}

void write(std::string& out, const ReviewComment& comment) {
    out += '{';
    member(out, "author", comment.author);
    member(out, "authorType", comment.authorType);
    member(out, "body", comment.body);
    member(out, "commit", comment.commit);
    member(out, "date", comment.date);
    member(out, "id", comment.id);
    member(out, "kind", comment.kind);
    member(out, "nodeID", comment.nodeID);
    out += '}';
}

void write(std::string& out, const ReviewThread& thread) {
    out += '{';
    member(out, "codeContext", thread.codeContext);
    // Written out by hand because no member overload takes a list of records. key adds the comma
    // only if codeContext was written: without it the text starts with {"comments":[.
    key(out, "comments");
    out += '[';
    for (std::size_t i = 0; i < thread.comments.size(); ++i) {
        if (i > 0)
            out += ',';
        // Each element is a whole object with braces of its own, so the separating comma is set
        // here and not by key.
        write(out, thread.comments[i]);
    }
    out += ']';
    // The last character is now the closing bracket, so key puts a comma before "id" even when the
    // list is empty.
    member(out, "id", thread.id);
    member(out, "isResolved", thread.isResolved);
    member(out, "line", thread.line);
    member(out, "path", thread.path);
    member(out, "resolveID", thread.resolveID);
    out += '}';
}

} // namespace corvanta::statedocument
