/*
 * Wraps another ProcessRunner and answers gh commands with a ready-made failure while the
 * installed gh is older than needed. Both run overloads go through refused, which asks for the
 * version on the first gh command and keeps the resulting message in refusal_. That field is
 * written only inside call_once and read after it, so later reads need no lock.
 */
#include "CorvantaData/GitHub/GhVersionGate.h"

#include <charconv>
#include <fmt/format.h>

namespace corvanta {

namespace {

// The number at the start of `text`, consumed; none when it does not start with a digit.
std::optional<int> number(std::string_view& text) {
    int value = 0;
    // from_chars stops at the first character that is no digit and needs no terminating zero. A
    // number too large for an int is an error and reads as no number.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

} // namespace

std::optional<std::array<int, 3>> GhVersionGate::parse(std::string_view output) {
    constexpr std::string_view marker = "gh version ";
    auto at = output.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto text = output.substr(at + marker.size());
    std::array<int, 3> version{0, 0, 0};
    // For "2.23.0 (2023-02-27)" the passes take 2, 23 and 0. "2.48" ends after the second part and
    // gives 2.48.0, and "2" alone gives none.
    for (std::size_t part = 0; part < version.size(); ++part) {
        auto value = number(text);
        // A major and a minor number at least; a missing patch number counts as 0.
        if (!value)
            return part == 2 ? std::optional(version) : std::nullopt;
        version[part] = *value;
        if (part + 1 == version.size())
            break;
        if (text.empty() || text.front() != '.')
            return part == 1 ? std::optional(version) : std::nullopt;
        text.remove_prefix(1);
    }
    return version;
}

std::optional<std::string> GhVersionGate::refusal(std::string_view output) {
    auto found = parse(output);
    // Arrays compare from the left, number by number: 2.100.0 is new enough for 2.48.0, 2.47.9 is
    // not.
    if (!found || *found >= needed)
        return std::nullopt;
    return fmt::format("gh {}.{}.{} is too old: Corvanta needs gh {}.{} or later. Install a current gh "
                       "from GitHub's package repository (https://cli.github.com).",
                       (*found)[0], (*found)[1], (*found)[2], needed[0], needed[1]);
}

std::optional<ProcessResult> GhVersionGate::refused(const std::vector<std::string>& command,
                                                    std::optional<std::chrono::milliseconds> timeLimit) {
    // Only the bare word "gh" is gated; a command given as a path to gh runs as it is.
    if (command.empty() || command.front() != "gh")
        return std::nullopt;
    // Threads that arrive during the ask wait here for its end. An exception from the ask must not
    // leave the lambda, as call_once would then count it as not done and the next gh run would ask
    // again.
    std::call_once(asked_, [&] {
        try {
            std::vector<std::string> asking{"gh", "--version"};
            // The ask gets an empty stop token, not the caller's: its answer serves every later gh
            // run, so stopping the first one must not cut it short.
            auto result = inner_->run(asking, std::nullopt, {}, std::nullopt, {},
                                      timeLimit.value_or(versionTimeLimit_));
            if (result.succeeded())
                refusal_ = refusal(result.standardOutput);
        } catch (...) {
            // gh cannot be started or hangs: the run below says so in its own words.
        }
        if (refusal_ && report_)
            report_(*refusal_);
    });
    if (refusal_)
        return ProcessResult{1, "", *refusal_ + "\n"};
    return std::nullopt;
}

ProcessResult GhVersionGate::run(const std::vector<std::string>& command,
                                 const std::optional<std::string>& workingDirectory,
                                 const Environment& environment, std::optional<std::int64_t> outputLimit,
                                 std::stop_token stop) {
    if (auto refusal = refused(command, std::nullopt))
        return *refusal;
    return inner_->run(command, workingDirectory, environment, outputLimit, std::move(stop));
}

ProcessResult GhVersionGate::run(const std::vector<std::string>& command,
                                 const std::optional<std::string>& workingDirectory,
                                 const Environment& environment, std::optional<std::int64_t> outputLimit,
                                 std::stop_token stop, std::chrono::milliseconds timeLimit) {
    // The ask and the run each get the full limit, so the first gh run can take about twice as
    // long.
    if (auto refusal = refused(command, timeLimit))
        return *refusal;
    return inner_->run(command, workingDirectory, environment, outputLimit, std::move(stop), timeLimit);
}

} // namespace corvanta
