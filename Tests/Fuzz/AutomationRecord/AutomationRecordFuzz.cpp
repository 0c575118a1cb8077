// The records of the pull-request feedback-and-autofix loop, as the state document holds them: each
// either fails with JsonError or reads as a value that writes and reads back the same.

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaData/Automation/AutofixResult.h"
#include "CorvantaData/Automation/BotReviewRequest.h"
#include "CorvantaData/Automation/FailedAutofixPush.h"
#include "CorvantaData/Automation/FeedbackActivity.h"
#include "CorvantaData/Automation/FeedbackLoopResult.h"
#include "CorvantaData/Automation/LocalAutofixRounds.h"
#include "CorvantaData/Automation/LocalFeedbackCollection.h"
#include "CorvantaData/Automation/PendingThreadResolution.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/Automation/RepositoryFeedbackDefaults.h"
#include "CorvantaDomain/Json/Json.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

namespace {

// Reads the value, writes the record, then reads and writes it again, comparing both records and
// both texts. The reader's return type fixes the record type, and with it the toJson overload.
template <class Read> void roundTrip(const Json& value, Read read) {
    // Optional, so the record outlives the try block that fills it and needs no default
    // constructor.
    std::optional<decltype(read(value))> record;
    try {
        record.emplace(read(value));
    } catch (const JsonError&) {
        // Refusing the input is an allowed outcome; only a record that was accepted has to survive
        // the round trip.
        return;
    }
    // Outside both try blocks, so a JsonError thrown while writing is not mistaken for a refusal.
    auto written = json::dump(toJson(*record));
    try {
        auto again = read(json::parse(written));
        FUZZ_CHECK(again == *record);
        FUZZ_CHECK(json::dump(toJson(again)) == written);
    } catch (const JsonError&) {
        // A string literal is never null, so its negation is false and the check aborts, printing
        // this text.
        FUZZ_CHECK(!"a written record reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    auto kind = input.byte();
    auto value = json::tryParse(input.rest());
    if (!value)
        return 0;
    // The modulus must equal the number of cases: byte 25 gives 3, a bot review request. A new
    // record needs a case and a larger modulus, which also remaps existing inputs.
    switch (kind % 11) {
    case 0:
        roundTrip(*value, pullRequestAutomationFromJson);
        break;
    case 1:
        roundTrip(*value, autofixAttemptFromJson);
        break;
    case 2:
        roundTrip(*value, autofixResultFromJson);
        break;
    case 3:
        roundTrip(*value, botReviewRequestFromJson);
        break;
    case 4:
        roundTrip(*value, failedAutofixPushFromJson);
        break;
    case 5:
        roundTrip(*value, feedbackActivityFromJson);
        break;
    case 6:
        roundTrip(*value, feedbackLoopResultFromJson);
        break;
    case 7:
        roundTrip(*value, localAutofixRoundsFromJson);
        break;
    case 8:
        roundTrip(*value, localFeedbackCollectionFromJson);
        break;
    case 9:
        roundTrip(*value, pendingThreadResolutionFromJson);
        break;
    case 10:
        roundTrip(*value, repositoryFeedbackDefaultsFromJson);
        break;
    }
    return 0;
}
