#pragma once

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaDomain/Json/Json.h"

#include <string>

namespace corvanta {

// An automatic push that failed and waits for the user to ask for a retry.
struct FailedAutofixPush {
    std::string id;      // upper-case UUID, new for every failure
    std::string message; // the push error shown to the user
    bool retryRequested = false;
    AutofixAttempt attempt; // the round whose fixes failed to push
    std::string commit;     // the commit that failed to push

    // A new failure with a fresh id; the message is made valid UTF-8 so the stored record reads
    // back equal to this one.
    static FailedAutofixPush made(std::string_view message, AutofixAttempt attempt, std::string commit);

    bool operator==(const FailedAutofixPush&) const = default;
};

Json toJson(const FailedAutofixPush& failure);
// Every key is required.
FailedAutofixPush failedAutofixPushFromJson(const Json& value);

} // namespace corvanta
