/*
 * Builds the fingerprint that cached stacks are matched against, and parses a ref listing into a
 * map that resolves short branch names to commit ids without asking git. The fingerprint is
 * compared only as a whole and never parsed back, so its parts need a fixed order but no
 * separators.
 */
#include "CorvantaData/Stacks/StackReading.h"

#include "CorvantaData/Git/GitInput.h"

#include <charconv>

namespace corvanta {

namespace {

constexpr double referenceDateSince1970 = 978'307'200; // 2001-01-01T00:00:00Z

} // namespace

// With "x" checked out, base ref "main", exclusions {b, a} and no configuration time, the listing
// is followed by "xmaina,b#remote-base". A missing base ref adds the same nothing as an empty one.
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

// A local branch that is itself named "origin/main" wins over the remote-tracking ref of that
// name.
std::optional<std::string> StackReading::commitOf(const std::string& name) const {
    // In the order git resolves a short name, tags aside: the stack's names are branches.
    for (const char* prefix : {"refs/heads/", "refs/remotes/"})
        if (auto found = refs.find(prefix + name); found != refs.end())
            return found->second;
    return std::nullopt;
}

std::map<std::string, std::string> StackReading::refsOf(const std::string& listing) {
    std::map<std::string, std::string> refs;
    std::size_t start = 0;
    while (start < listing.size()) {
        auto end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string_view line(listing.data() + start, end - start);
        // For a last line without a newline this lands one past the size, which still ends the
        // loop.
        start = end + 1;
        // A ref name holds no space, so the last one parts it from the id.
        auto space = line.rfind(' ');
        if (space == std::string_view::npos || space == 0)
            continue;
        auto id = line.substr(space + 1);
        if (!gitinput::isObjectName(id))
            continue;
        // If a ref name is listed twice, emplace keeps the first id.
        refs.emplace(std::string(line.substr(0, space)), std::string(id));
    }
    return refs;
}

// A date of 978307260 seconds since 1970 gives "60".
std::string StackReading::timeText(Date date) {
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, date.secondsSince1970 - referenceDateSince1970);
    if (error != std::errc())
        return {};
    // to_chars writes no terminating null, so the returned end sets the length.
    return std::string(buffer, end);
}

} // namespace corvanta
