#pragma once

#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Codex keeps the transcripts of every working directory in one tree. The index reads the head of
// each new or changed transcript once for its working directory, session id and title, and keeps
// them process-wide, so a repeated listing costs one walk with one attribute read per file (and
// within a second of the last walk of a root, nothing at all). Nothing here throws.
class CodexTranscriptIndex {
public:
    struct Entry {
        std::int64_t modifiedAt = 0; // whole seconds since 1970
        std::string workingDirectory{};
        std::string sessionID{};
        std::string title{};
        bool operator==(const Entry&) const = default;
    };

    // The decoded shape of one head line; keys match exactly, a value of the wrong JSON type makes
    // the whole line undecodable.
    struct Content {
        std::optional<std::string> text;
    };
    struct Payload {
        std::optional<std::vector<Content>> content;
        std::optional<std::string> type, role, cwd, id, sessionID, message, threadSource;
    };
    struct Line {
        std::optional<std::string> type;
        std::optional<Payload> payload;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::size_t headBytes = 262144;
    static constexpr std::size_t entryLimit = 2000;

    // The monotonic clock that times the reuse of a listing; replaceable in tests.
    Clock now = [] { return std::chrono::steady_clock::now(); };

    // The conversations started in exactly this working directory, newest first.
    std::vector<TranscriptSession> sessions(const std::string& root,
                                            const std::string& workingDirectory) const;
    // Every ".jsonl" file below the root (links are not followed) with its entry; at most the 2000
    // newest. Files that cannot be indexed have an entry with an empty working directory.
    std::map<std::string, Entry> indexedEntries(const std::string& root) const;
    // A transcript this process has just deleted: it leaves the index and every listing kept for
    // reuse, so a listing within the second does not offer it again.
    void forget(const std::string& path) const;

    // The entry of one file; none when it cannot be read or decoded, is a subagent's, or has no
    // working directory and session id before its first typed user message.
    static std::optional<Entry> parseHead(const std::string& path, std::int64_t modifiedAt);
    static std::optional<std::string> decodeHead(std::string_view bytes);
    static std::optional<std::string> typedUserMessage(const std::optional<Payload>& payload);
    static std::optional<Line> decodeLine(std::string_view line);
};

} // namespace corvanta
