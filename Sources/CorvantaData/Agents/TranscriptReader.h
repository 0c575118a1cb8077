#pragma once

#include "CorvantaDomain/Sessions/TranscriptEntry.h"
#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Reads the JSON Lines transcripts that Claude Code and Codex write: the conversations of a
// transcript folder with their titles, the newest of them, and the messages of one transcript.
// Agents write these files, so nothing in them is trusted: reads are bounded, links and special
// files are not opened, and a line of the wrong shape is skipped alone. Nothing here throws.
class TranscriptReader {
public:
    // The decoded shape of one line; keys are matched after snake case is converted to camel case,
    // and a value of the wrong JSON type makes the whole line undecodable.
    struct ToolInput {
        std::optional<std::string> command, filePath, path, pattern, description, prompt, url;
    };
    struct TranscriptContent {
        std::optional<std::string> type, name, text;
        std::optional<ToolInput> input;
    };
    struct TranscriptMessage {
        std::optional<std::vector<TranscriptContent>> content;
    };
    struct CodexContent {
        std::optional<std::string> text;
    };
    struct CodexPayload {
        std::optional<std::vector<CodexContent>> content;
        std::optional<std::string> type, role, message, name, arguments, input;
    };
    struct TranscriptLine {
        std::optional<std::string> type;
        std::optional<TranscriptMessage> message;
        std::optional<CodexPayload> payload;
    };

    // The title read covers at most this much of a transcript's head.
    static constexpr std::size_t titleHeadBytes = 65536;
    static constexpr std::size_t titleCacheLimit = 2000;
    // A transcript's messages are read from at most this much of it, and a longer line is skipped
    // without being held whole.
    static constexpr std::size_t entriesByteLimit = 256u << 20;
    static constexpr std::size_t entriesLineLimit = 16u << 20;

    // The ".jsonl" transcripts of the folder, newest first (equal seconds in listing order).
    std::vector<TranscriptSession> sessions(const std::string& directory, AgentKind agent) const;
    // The newest ".jsonl" file of the folder; the first in listing order among equally new ones.
    std::optional<std::string> latestTranscript(const std::string& directory) const;
    // The file name without its extension.
    static std::string resumeID(std::string_view path);
    // The messages and tool calls of a transcript in file order, numbered from 0; empty when the
    // file cannot be read or holds bytes that are not UTF-8.
    std::vector<TranscriptEntry> entries(const std::string& path) const;
    // The same within other bounds: the bytes read from the start and the length of one line.
    std::vector<TranscriptEntry> entries(const std::string& path, std::size_t byteLimit,
                                         std::size_t lineLimit) const;

    static std::optional<TranscriptLine> decodeLine(std::string_view line);
    // The first user text of the transcript's head, on one line and cut to 100 characters.
    static std::string title(const std::string& path);
    // The title through the process-wide cache, read again only when `modifiedAt` changes.
    static std::string cachedTitle(const std::string& path, std::int64_t modifiedAt);
};

} // namespace corvanta
