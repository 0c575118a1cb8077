#pragma once

// Opt-in diagnostic log: one tab-separated line per timed operation in "performance.log" and one
// line per user-visible error or note in "messages.log". Off, every call returns at once; on, file
// work runs on one serial queue and never fails its caller.

#include "CorvantaDomain/Kit/Date.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta::PerformanceLog {

enum class Kind { process, network, cacheHit, cacheMiss };
std::string_view word(Kind kind);

inline constexpr double lifetime = 86'400;
inline constexpr std::uint64_t sizeCap = 104'857'600;
inline constexpr std::uint64_t sizeFloor = 52'428'800;

// $CORVANTA_PERFORMANCE_LOG_DIRECTORY when set (even empty), else the shared workspace's "/tmp/corvanta".
std::string directory();
std::string file();
std::string messagesFile();
std::string switchFile();

bool isEnabled();
// The answer as of the monotonic instant `now`: cached for 5 seconds.
bool isEnabled(std::chrono::steady_clock::time_point now);
void setEnabled(bool on);

void record(Kind kind, std::string_view label, double seconds, std::string_view context);
void record(bool cacheHit, std::string_view label);
void recordMessage(std::string_view message, bool isError, bool enabled);

// Runs the operation, recording its duration (also when it throws) while the log is on.
template <class Operation>
auto time(Kind kind, std::string_view label, std::string_view context, Operation&& operation)
    -> decltype(operation());

bool keeps(Date lineWrittenAt, Date now);
// The newest whole lines of `text` that fit in `budget` bytes, each ended by a line feed.
std::string newest(std::string_view text, std::uint64_t budget);

// The lines as written, stamped with `stamp`.
std::string timingLine(Date stamp, Kind kind, double seconds, std::string_view context,
                       std::string_view label);
std::string messageLine(Date stamp, std::string_view message, bool isError);

// File work, run on the caller's thread; the log's own calls run them on its queue.
void sweep(const std::string& path, Date now);
void trim(const std::string& path, std::uint64_t cap = sizeCap, std::uint64_t floor = sizeFloor);
void append(const std::string& path, std::string_view line);
// Linux keeps no creation date: the last sweep is this stamp file's modification time.
std::string sweepStampPath(const std::string& path);

// Waits until every line handed to the log so far has been written.
void waitUntilWritten();

template <class Operation>
auto time(Kind kind, std::string_view label, std::string_view context, Operation&& operation)
    -> decltype(operation()) {
    if (!isEnabled())
        return operation();
    struct Recorder {
        Kind kind;
        std::string_view label, context;
        std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
        ~Recorder() {
            std::chrono::duration<double> elapsed = std::chrono::system_clock::now() - start;
            record(kind, label, elapsed.count(), context);
        }
    } recorder{kind, label, context};
    return operation();
}

} // namespace corvanta::PerformanceLog
