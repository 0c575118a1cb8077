#include "CorvantaData/Stacks/StackReading.h"

#include <charconv>

namespace corvanta {

namespace {

constexpr double referenceDateSince1970 = 978'307'200; // 2001-01-01T00:00:00Z

} // namespace

std::string StackReading::fingerprintOf(const std::string& refListing, const std::string& checkedOut,
                                        const std::optional<std::string>& baseRef,
                                        const std::set<std::string>& excluded,
                                        const std::optional<Date>& configModified) {
    std::string text = refListing;
    text += checkedOut;
    text += baseRef.value_or("");
    bool first = true;
    for (const auto& branch : excluded) { // a std::set walks in plain string order
        if (!first)
            text += ',';
        text += branch;
        first = false;
    }
    if (configModified)
        text += timeText(*configModified);
    text += "#remote-base";
    return text;
}

std::string StackReading::timeText(Date date) {
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, date.secondsSince1970 - referenceDateSince1970);
    if (error != std::errc())
        return {};
    return std::string(buffer, end);
}

} // namespace corvanta
