/*
 * Holds the direct JSON writer and reader of review records (summaries, comments and threads) to
 * the results of the library's own coding. One test writes many records both ways, demands equal
 * bytes and reads them back both ways. The other feeds hand-written texts to the direct reader,
 * which must either give the library's record or leave the text alone. Each of those texts is then
 * placed in a state document, where decodeStateDocument must end with the same record or the same
 * error message as the library.
 */
#include "../../../Benchmarks/MetadataStoreFixture.h"
#include "CorvantaData/State/StateDocument+Reviews.h"
#include "CorvantaData/State/StateDocument.h"
#include "CorvantaDataTests/State/StateFixtures.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

template <class Record> std::string directWriting(const Record& record) {
    std::string out;
    statedocument::write(out, record);
    return out;
}

// The record read straight from the tape, or none where the direct reading leaves it to the library.
template <class Record> std::optional<Record> directReading(std::string_view text) {
    auto tape = json::Tape::parse(text);
    // Text that does not parse gives the same empty result as a refused record, so callers see
    // only whether the direct reading succeeded.
    if (!tape)
        return std::nullopt;
    Record record;
    try {
        // Reading starts at entry 0, the outermost value, so the whole text must be the record
        // itself.
        statedocument::read(*tape, 0, record);
    } catch (const statedocument::Refused&) {
        // Both a refusal and a JsonError count as "not read directly". Any other exception passes
        // through and fails the test.
        return std::nullopt;
    } catch (const JsonError&) {
        return std::nullopt;
    }
    return record;
}

// Text that is hard to write: escapes, controls, "/", non-ASCII and invalid UTF-8.
const std::string odd = "q\" b\\ /s\n\t\r\x01\x1f\x7f é — 😀 \xff cut \xe2\x82";

// Builds on the sample and sets further members to values that must show up in the output, with a
// "/" and a line break in the body and a date that has a fraction.
PullRequestSummary fullSummary() {
    PullRequestSummary s = sampleSummary();
    s.mergeable = "CONFLICTING";
    s.reviewDecision = "APPROVED";
    s.isDraft = true;
    s.hasAutomerge = true;
    s.body = "body/with\nlines";
    s.isQueued = true;
    s.headCommit = "abc123";
    s.awaitsCopilotReview = true;
    s.copilotReviewedAt = stamp(30).adding(0.5);
    s.autofixChecks = AutofixChecks{{"build", "test"},
                                    {AutofixCheck{"build", "COMPLETED", "FAILURE", "run:1", "https://x/1"}}};
    s.headRepository = "fork/rocket";
    s.stackStanding = StackStanding{2, 3, "feature/w"};
    s.optionalFailures = 4;
    return s;
}

// Sets only the number and the title. The other members keep their defaults, which shows how unset
// ones are written and read.
PullRequestSummary bareSummary() {
    PullRequestSummary s;
    s.number = -1;
    s.title = "";
    return s;
}

// Starts from the full summary, so the members not replaced here stay set. It mixes empty lists
// and an unset nested optional with odd text.
PullRequestSummary oddSummary() {
    PullRequestSummary s = fullSummary();
    s.title = odd;
    s.url = odd;
    s.author = odd;
    s.labels = {odd, "", "a/b"};
    s.failingCheckLinks = {};
    s.stackStanding = StackStanding{1, 1, std::nullopt};
    s.autofixChecks = AutofixChecks{{odd}, {}};
    // INT64_MIN has no positive counterpart in 64 bits, so a writer that negates before printing
    // digits would overflow here.
    s.number = INT64_MIN;
    s.unresolvedComments = INT64_MAX;
    return s;
}

// The second comment leaves out its last two arguments, so one list holds a comment with them and
// one without.
ReviewThread fullThread() {
    return ReviewThread::make("PRRT_1", "Sources/a.cpp", 12, true,
                              {ReviewThreadComment::make("octocat", "Why?", "c1", "User"),
                               ReviewThreadComment::make("reviewer", "Finding")},
                              "RES_1", "  int x = 1;\n");
}

// Kept as one list per type because each type has its own decoder and its own instance of the
// comparison below.
struct Records {
    std::vector<PullRequestSummary> summaries;
    std::vector<ReviewComment> comments;
    std::vector<ReviewThread> threads;
};

// Every optional member set and unset, odd text, and every review record of the benchmark document.
Records recordsToCompare() {
    Records r;
    r.summaries = {sampleSummary(), fullSummary(), bareSummary(), oddSummary()};
    // After the sample comes a comment with every optional unset, then one with all of them set.
    r.comments = {sampleComment(),
                  ReviewComment{0, "", "", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                  ReviewComment{INT64_MIN, odd, odd, odd, odd, odd, odd, stamp(1).adding(0.25)}};
    r.threads = {sampleThread(), fullThread(),
                 ReviewThread{"", "", "", std::nullopt, false, std::nullopt, {}},
                 ReviewThread::make(odd, odd, INT64_MAX, false,
                                    {ReviewThreadComment::make(odd, odd, odd, odd)}, odd, odd)};
    // The benchmark document keeps summaries in two caches, lists and single entries, and both go
    // into the same list here. Cache keys are dropped since only the records are compared.
    AppMetadata document = benchmarks::fullRecord();
    for (const auto& [key, list] : document.pullRequestListsCache)
        r.summaries.insert(r.summaries.end(), list.summaries.begin(), list.summaries.end());
    for (const auto& [key, summary] : document.pullRequestCache)
        r.summaries.push_back(summary);
    for (const auto& [key, conversation] : document.conversationCache)
        r.comments.insert(r.comments.end(), conversation.events.begin(), conversation.events.end());
    for (const auto& [key, threads] : document.threadsCache)
        r.threads.insert(r.threads.end(), threads.threads.begin(), threads.threads.end());
    return r;
}

template <class Record, class FromJson>
void expectSameWritingAndReading(const std::vector<Record>& records, FromJson fromJson) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        std::string expected = json::dump(toJson(records[i]));
        std::string written = directWriting(records[i]);
        // A mismatch ends the comparison for this record type, because reading back wrong text
        // would tell nothing more. The caller still goes on to the next type.
        ASSERT_EQ(written, expected);
        auto read = directReading<Record>(written);
        ASSERT_TRUE(read.has_value());
        // Compared with the library's reading of the same text, not with records[i]: invalid UTF-8
        // in the odd text does not survive writing, so the original need not come back equal.
        EXPECT_EQ(*read, fromJson(json::parse(written)));
    }
}

TEST(StateDocumentReviews, WriteAndReadWhatTheRecordsOwnCodingDoes) {
    Records records = recordsToCompare();
    expectSameWritingAndReading(records.summaries, pullRequestSummaryFromJson);
    expectSameWritingAndReading(records.comments, reviewCommentFromJson);
    expectSameWritingAndReading(records.threads, reviewThreadFromJson);
}

// A record's text placed where the state document keeps records of its kind.
enum class Kind { summary, comment, thread };

// Inserts the record text unchanged, so a malformed record stays malformed inside a well-formed
// document. A summary is placed twice, in a list and as a single entry, to cover both places that
// hold one.
std::string inDocument(Kind kind, const std::string& record) {
    switch (kind) {
    case Kind::summary:
        return R"({"pullRequestListsCache":{"l":{"savedAt":"2025-03-04T05:06:07Z","summaries":[)" + record +
               "]}},\"pullRequestCache\":{\"k\":" + record + "}}";
    case Kind::comment:
        return R"({"conversationCache":{"c":{"events":[)" + record + "]}}}";
    case Kind::thread:
        return R"({"threadsCache":{"t":{"savedAt":"2025-03-04T05:06:07Z","threads":[)" + record + "]}}}";
    }
    return {};
}

// Read directly only when `directly`, and then to the library's record.
template <class Record>
void expectDirectReading(const std::string& text, bool directly, Record (*fromJson)(const Json&)) {
    auto direct = directReading<Record>(text);
    // Checked in both directions: reading directly a text that should be left to the library fails
    // as much as refusing one that should be read.
    EXPECT_EQ(direct.has_value(), directly);
    if (direct) {
        EXPECT_EQ(*direct, fromJson(json::parse(text)));
    }
}

TEST(StateDocumentReviews, ReadWhatTheLibraryReadsAndLeaveTheRestToIt) {
    // These fragments have no braces, so a case can append members before closing the object, or
    // repeat a key to make a duplicate.
    const std::string minimal = R"("number":5,"title":"T","url":"u","headBranch":"h")";
    const std::string comment = R"("id":1,"author":"a","body":"b","kind":"k")";
    const std::string thread = R"("id":"i","resolveID":"r","path":"p","isResolved":false,"comments":[])";
    // False in directly does not mean the text is invalid. A second title "Again" is left to the
    // library, which reads it and keeps the last value, while a missing headBranch makes it fail.
    // Numbers are tried at the edge: 9223372036854775807 is INT64_MAX and is read directly, one
    // more is not. 1e1 is read as 10, but 5.5 is left alone.
    struct Case {
        Kind kind;
        std::string text;
        bool directly; // read without the library; false where the library decides
    } cases[] = {
        // Any key order, whitespace, keys the record does not know, escaped names and values.
        {Kind::summary, "{" + minimal + "}", true},
        {Kind::summary,
         R"({ "url" : "u\/v" , "headBranch":"h","future":{"x":[1]},"title":"\u00e9","number":5 })", true},
        {Kind::summary, R"({"\u006eumber":5,"title":"T","url":"u","headBranch":"h","stat\u0065":"MERGED"})",
         true},
        // Null optionals read as their defaults; numbers with a zero fraction as whole ones.
        {Kind::summary,
         "{" + minimal +
             R"(,"state":null,"author":null,"labels":null,"closedAt":null,"isDraft":null,"autofixChecks":null})",
         true},
        {Kind::summary, "{" + minimal + R"(,"unresolvedComments":3.0,"optionalFailures":1e1})", true},
        {Kind::summary, R"({"number":9223372036854775807,"title":"T","url":"u","headBranch":"h"})", true},
        {Kind::summary,
         "{" + minimal +
             R"(,"stackStanding":{"position":1,"height":2},"autofixChecks":{"required":["b"],"results":[]}})",
         true},
        // Missing, null or mistyped members fail as the library fails them.
        {Kind::summary, R"({"number":5,"title":"T","url":"u"})", false},
        {Kind::summary, R"({"number":null,"title":"T","url":"u","headBranch":"h"})", false},
        {Kind::summary, R"({"number":"5","title":"T","url":"u","headBranch":"h"})", false},
        {Kind::summary, R"({"number":5.5,"title":"T","url":"u","headBranch":"h"})", false},
        {Kind::summary, R"({"number":9223372036854775808,"title":"T","url":"u","headBranch":"h"})", false},
        {Kind::summary, "{" + minimal + R"(,"isDraft":1})", false},
        {Kind::summary, "{" + minimal + R"(,"labels":["a",2]})", false},
        {Kind::summary, "{" + minimal + R"(,"labels":"a"})", false},
        {Kind::summary, "{" + minimal + R"(,"closedAt":"yesterday"})", false},
        {Kind::summary, "{" + minimal + R"(,"stackStanding":{"height":2}})", false},
        {Kind::summary, "{" + minimal + R"(,"autofixChecks":[]})", false},
        {Kind::summary, "[{" + minimal + "}]", false},
        {Kind::summary, "null", false},
        // A key given twice: the library keeps the last value.
        {Kind::summary, "{" + minimal + R"(,"title":"Again"})", false},
        {Kind::summary, "{" + minimal + R"(,"title":null})", false},
        {Kind::comment, "{" + comment + "}", true},
        {Kind::comment, "{" + comment + R"(,"nodeID":null,"date":"2025-03-04T05:06:07Z","commit":"c"})",
         true},
        {Kind::comment, R"({"id":1,"author":"a","body":"b"})", false},
        {Kind::comment, "{" + comment + R"(,"authorType":false})", false},
        {Kind::comment, "{" + comment + R"(,"date":5})", false},
        {Kind::comment, "{" + comment + R"(,"date":"2025-03-04T05:06:07.5Z"})", false},
        {Kind::comment, "{" + comment + R"(,"id":2})", false},
        {Kind::thread, "{" + thread + "}", true},
        {Kind::thread,
         R"({"comments":[{"author":"a","body":"b","id":null},{"body":"c","author":"d","authorType":"Bot"}],)"
         R"("line":-3,"codeContext":"x","resolveID":"r","path":"p","isResolved":true,"id":"i"})",
         true},
        {Kind::thread, R"({"id":"i","resolveID":"r","path":"p","comments":[]})", false},
        {Kind::thread, R"({"id":"i","resolveID":"r","path":"p","isResolved":false})", false},
        {Kind::thread, "{" + thread + R"(,"line":"3"})", false},
        {Kind::thread,
         R"({"id":"i","resolveID":"r","path":"p","isResolved":false,"comments":[{"author":"a"}]})", false},
        {Kind::thread, R"({"id":"i","resolveID":"r","path":"p","isResolved":false,"comments":[5]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The record type is fixed at compile time by the decoder passed in, so the kind has to be
        // turned into a separate call for each type.
        switch (c.kind) {
        case Kind::summary:
            expectDirectReading(c.text, c.directly, pullRequestSummaryFromJson);
            break;
        case Kind::comment:
            expectDirectReading(c.text, c.directly, reviewCommentFromJson);
            break;
        case Kind::thread:
            expectDirectReading(c.text, c.directly, reviewThreadFromJson);
            break;
        }
        // In a document, the record or the failure is the library's, message and all.
        std::string document = inDocument(c.kind, c.text);
        // Stays empty when the library throws, and expectedError then holds the message. The
        // checks below use this to tell the two outcomes apart.
        std::optional<AppMetadata> expected;
        std::string expectedError;
        try {
            expected = appMetadataFromJson(json::parse(document));
        } catch (const JsonError& error) {
            expectedError = error.what();
        }
        try {
            AppMetadata read = decodeStateDocument(document);
            // Guards the dereference on the next line. Its failure leaves the whole test, so later
            // cases do not run.
            ASSERT_TRUE(expected.has_value()) << "read a document the library refuses";
            EXPECT_EQ(read, *expected);
        } catch (const JsonError& error) {
            // Fails when decodeStateDocument throws on a document the library reads. When both
            // throw, the messages must match exactly, so a caller can't tell which reader met the
            // error.
            EXPECT_FALSE(expected.has_value());
            EXPECT_EQ(std::string(error.what()), expectedError);
        }
    }
}

} // namespace
