/*
 * Covers the stored form of a local review collection and the counting of available feedback. A
 * collection has four keys that are written in any state, while review and failure appear only
 * when set. On reading, a missing isPending means that the review is still running. Availability
 * is plain arithmetic over a map from kind to count, where the presence of a kind matters apart
 * from its number.
 */
#include "CorvantaData/Automation/FeedbackAvailability.h"
#include "CorvantaData/Automation/LocalFeedbackCollection.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Lists the keys in iteration order, so comparisons check both which keys exist and their
// alphabetical order.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// One unresolved thread with one comment is enough to send the nested review types through writing
// and reading.
LocalReview sampleReview() {
    return LocalReview(
        AgentKind::claudeCode, "snap", "rev",
        {ReviewThread::make("F1", "a.swift", 3, false, {ReviewThreadComment::make("Claude", "Fix")})});
}

TEST(LocalFeedbackCollection, WritesTheFourFixedKeysAlways) {
    LocalFeedbackCollection collection;
    collection.id = "C";
    collection.revision = "r";
    collection.configuration = "Claude";
    // Set to false on purpose for this check: reading takes a missing key as true, so if false
    // were not written, the final comparison would fail.
    collection.isPending = false;
    auto written = toJson(collection);
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"configuration", "id", "isPending", "revision"}));
    EXPECT_EQ(localFeedbackCollectionFromJson(written), collection);
}

TEST(LocalFeedbackCollection, RoundTripsWithReviewAndFailure) {
    LocalFeedbackCollection collection;
    collection.id = "C";
    collection.revision = "r";
    collection.configuration = "Claude";
    // A review and a failure can be stored together; neither one excludes the other in this
    // record.
    collection.review = sampleReview();
    collection.failure = "The reviewer ran out of time";
    auto text = json::dump(toJson(collection));
    EXPECT_EQ(localFeedbackCollectionFromJson(json::parse(text)), collection) << text;
}

TEST(LocalFeedbackCollection, MissingPendingMeansStillRunning) {
    struct Case {
        // An absent key and an explicit null both give true, so a collection counts as finished
        // only when false is written.
        const char* document;
        bool pending;
    } cases[] = {
        {R"({"id":"C","revision":"r","configuration":"c"})", true},
        {R"({"id":"C","revision":"r","configuration":"c","isPending":null})", true},
        {R"({"id":"C","revision":"r","configuration":"c","isPending":false})", false},
        {R"({"id":"C","revision":"r","configuration":"c","isPending":true})", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(localFeedbackCollectionFromJson(json::parse(c.document)).isPending, c.pending)
            << c.document;
}

TEST(LocalFeedbackCollection, WrongFormsFail) {
    // The first three texts lack a required key. The others have a wrong type, a review with
    // nothing but its snapshot, and a bare string instead of an object; a broken review is not
    // dropped but fails the whole collection.
    const char* failing[] = {
        R"({"revision":"r","configuration":"c"})",
        R"({"id":"C","configuration":"c"})",
        R"({"id":"C","revision":"r"})",
        R"({"id":"C","revision":"r","configuration":"c","isPending":"no"})",
        R"({"id":"C","revision":"r","configuration":"c","failure":false})",
        R"({"id":"C","revision":"r","configuration":"c","review":"none"})",
        R"({"id":"C","revision":"r","configuration":"c","review":{"snapshot":"s"}})",
        R"("C")",
    };
    for (auto text : failing)
        EXPECT_THROW(localFeedbackCollectionFromJson(json::parse(text)), JsonError) << text;
}

TEST(FeedbackAvailability, CountsItemsAndCopiesWheneverACandidateExists) {
    using Kind = AutofixAttempt::Kind;
    // canCopy depends on whether the map has an entry, not on the sum. An empty map gives 0 and
    // false, while localReview with a count of 0 gives 0 and true. The last row adds 2, 1 and 4 to
    // 7.
    struct Case {
        std::map<Kind, std::int64_t> counts;
        std::int64_t items;
        bool canCopy;
    } cases[] = {
        {{}, 0, false},
        {{{Kind::checks, 3}, {Kind::reviews, 0}}, 3, true},
        {{{Kind::localReview, 0}}, 0, true},
        {{{Kind::checks, 2}, {Kind::copilot, 1}, {Kind::localReview, 4}}, 7, true},
    };
    for (auto& c : cases) {
        FeedbackAvailability availability;
        availability.counts = c.counts;
        EXPECT_EQ(availability.itemCount(), c.items);
        EXPECT_EQ(availability.canCopy(), c.canCopy);
    }
}

} // namespace
