/*
 * Builds the message of a run that hit its limit, with the limit written in the largest unit that
 * divides it evenly.
 */
#include "CorvantaData/Processes/TimeLimitError.h"

namespace corvanta {

namespace {

std::string counted(long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

} // namespace

// The base is initialised first, so the message reads `operation` before it is moved into the
// member.
TimeLimitError::TimeLimitError(std::string operation, std::chrono::milliseconds limit)
    : std::runtime_error(operation + " did not finish within " + durationText(limit) + " and was stopped."),
      operation_(std::move(operation)), limit_(limit) {}

std::string TimeLimitError::durationText(std::chrono::milliseconds limit) {
    auto count = limit.count();
    // 60000 gives "1 minute"; 1500 is no whole number of seconds and stays "1500 milliseconds".
    if (count >= 60'000 && count % 60'000 == 0)
        return counted(count / 60'000, "minute");
    if (count >= 1'000 && count % 1'000 == 0)
        return counted(count / 1'000, "second");
    return counted(count, "millisecond");
}

} // namespace corvanta
