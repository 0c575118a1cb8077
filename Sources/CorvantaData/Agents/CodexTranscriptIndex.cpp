/*
 * Walks a tree of transcripts and turns the head of each into an entry, from which the sessions of
 * one working directory are picked. `sessions` filters and sorts what `indexedEntries` returns.
 * That method lists paths with `walk`, reuses cached entries whose modification time still matches
 * and sends the other files through `parseHead`, which decodes line by line. Cache and listings
 * are shared by the whole process, each behind its own mutex. The two mutexes are never held
 * together, so they need no locking order.
 */
#include "CorvantaData/Agents/CodexTranscriptIndex.h"

#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaData/Agents/FileDates.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/TextCharacters.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace corvanta {

namespace {

using Index = CodexTranscriptIndex;

// `listedAt` is the time just before the walk began, not when it ended.
struct Listing {
    std::chrono::steady_clock::time_point listedAt;
    std::map<std::string, Index::Entry> entries;
};

// `cache` maps a file path to its entry and saves parsing; `listings` maps a root to its last
// result and saves the walk itself.
struct State {
    std::mutex cacheMutex;
    std::unordered_map<std::string, Index::Entry> cache;
    std::mutex listingsMutex;
    std::map<std::string, Listing> listings;
};

State& state() {
    static State shared;
    return shared;
}

// Thrown by the helpers below on a value of the wrong JSON type and caught in `decodeLine`, so it
// never leaves this file.
struct Mismatch {};

// A missing key and an explicit null both give none, while {"cwd": 5} throws and so discards the
// whole line.
std::optional<std::string> optionalText(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw Mismatch{};
    return found->get<std::string>();
}

Index::Payload payload(const Json& value) {
    if (!value.is_object())
        throw Mismatch{};
    Index::Payload payload;
    if (auto content = value.find("content"); content != value.end() && !content->is_null()) {
        if (!content->is_array())
            throw Mismatch{};
        std::vector<Index::Content> parts;
        for (const auto& part : *content) {
            if (!part.is_object())
                throw Mismatch{};
            // A part without text still takes a place in the vector; `typedUserMessage` skips it
            // later.
            parts.push_back(Index::Content{optionalText(part, "text")});
        }
        payload.content = std::move(parts);
    }
    payload.type = optionalText(value, "type");
    payload.role = optionalText(value, "role");
    payload.cwd = optionalText(value, "cwd");
    payload.id = optionalText(value, "id");
    payload.sessionID = optionalText(value, "session_id");
    payload.message = optionalText(value, "message");
    payload.threadSource = optionalText(value, "thread_source");
    return payload;
}

constexpr std::string_view transcriptSuffix = ".jsonl";

// Every ".jsonl" entry below the folder, found without following links.
void walk(int folder, const std::string& path, std::vector<std::string>& found) {
    // `fdopendir` takes over the descriptor, so `closedir` closes it at the end; only when it
    // fails must it be closed here.
    DIR* listing = fdopendir(folder);
    if (!listing) {
        close(folder);
        return;
    }
    std::vector<std::string> subfolders;
    while (auto* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.ends_with(transcriptSuffix))
            found.push_back(path + "/" + std::string(name));
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems leave the type unknown, so it is asked for separately, without
        // following a link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(info.st_mode);
        }
        if (isFolder)
            subfolders.emplace_back(name);
    }
    // Subfolders are opened relative to the still open listing, so `closedir` has to wait until
    // after this loop. O_NOFOLLOW refuses a folder that was swapped for a link since it was read.
    for (const auto& name : subfolders) {
        int child = openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            walk(child, path + "/" + name, found);
    }
    closedir(listing);
}

} // namespace

std::optional<CodexTranscriptIndex::Line> CodexTranscriptIndex::decodeLine(std::string_view text) {
    auto value = json::tryParse(text);
    if (!value || !value->is_object())
        return std::nullopt;
    try {
        Line line;
        line.type = optionalText(*value, "type");
        if (auto found = value->find("payload"); found != value->end() && !found->is_null())
            line.payload = payload(*found);
        return line;
    } catch (const Mismatch&) {
        return std::nullopt;
    }
}

std::optional<std::string> CodexTranscriptIndex::decodeHead(std::string_view bytes) {
    auto text = AgentFiles::decodedHead(bytes);
    if (!text)
        return std::nullopt;
    return std::string(*text);
}

// Accepts two payload shapes: a "user_message" with its text in `message`, and a "message" of role
// "user" with its text in content parts. Only the second is checked for emptiness and for injected
// context.
std::optional<std::string> CodexTranscriptIndex::typedUserMessage(const std::optional<Payload>& payload) {
    if (!payload || !payload->type)
        return std::nullopt;
    if (*payload->type == "user_message")
        return payload->message;
    if (*payload->type != "message" || payload->role != "user")
        return std::nullopt;
    std::string text;
    bool first = true;
    if (payload->content)
        for (const auto& part : *payload->content)
            if (part.text) {
                // The flag, not `text.empty()`, decides on the separator, so parts "", "b" give
                // "\nb"; "a", a part without text and "b" give "a\nb".
                text += (first ? "" : "\n") + *part.text;
                first = false;
            }
    // Text with one of these openings is context rather than typed input. Returning none makes
    // `parseHead` go on to a later line for the title.
    if (text.empty() || text.starts_with("# AGENTS.md instructions") ||
        text.starts_with("<user_instructions>") || text.starts_with("<environment_context>"))
        return std::nullopt;
    return text;
}

std::optional<CodexTranscriptIndex::Entry> CodexTranscriptIndex::parseHead(const std::string& path,
                                                                           std::int64_t modifiedAt) {
    auto bytes = AgentFiles::readHead(path, headBytes);
    if (!bytes || bytes->empty())
        return std::nullopt;
    auto text = AgentFiles::decodedHead(*bytes);
    if (!text)
        return std::nullopt;
    std::optional<std::string> workingDirectory, sessionID;
    std::string title;
    // The head may end in the middle of a line. Such a fragment does not decode and is skipped
    // like any other unreadable line.
    for (auto lineText : characters::lines(*text)) {
        if (lineText.empty())
            continue;
        auto line = decodeLine(lineText);
        if (!line)
            continue;
        if (line->type == "session_meta" && line->payload) {
            if (line->payload->threadSource == "subagent")
                return std::nullopt;
            workingDirectory = line->payload->cwd;
            // `id` wins over `session_id`. A later "session_meta" line replaces both values, even
            // with none.
            sessionID = line->payload->id ? line->payload->id : line->payload->sessionID;
        }
        // The first typed message ends the scan, and its first non-empty line, trimmed, becomes
        // the title.
        if (auto typed = typedUserMessage(line->payload)) {
            for (auto typedLine : characters::lines(*typed))
                if (!typedLine.empty()) {
                    title = std::string(characters::trimmingSpacesAndTabs(typedLine));
                    break;
                }
            break;
        }
    }
    // A missing title is no obstacle: a head without a typed message still gives an entry, with an
    // empty title.
    if (!workingDirectory || !sessionID)
        return std::nullopt;
    return Entry{modifiedAt, std::move(*workingDirectory), std::move(*sessionID), std::move(title)};
}

std::map<std::string, CodexTranscriptIndex::Entry>
CodexTranscriptIndex::indexedEntries(const std::string& root) const {
    auto& shared = state();
    // Taken before the walk, so the reuse time counts from its start: after a walk of 0.4 s the
    // listing serves for another 0.6 s.
    auto start = now();
    {
        std::lock_guard lock(shared.listingsMutex);
        auto found = shared.listings.find(root);
        if (found != shared.listings.end() && start - found->second.listedAt < std::chrono::seconds(1))
            return found->second.entries;
    }

    std::vector<std::string> paths;
    // A root that cannot be opened leaves `paths` empty and gives an empty result. Unlike the
    // folders below it, the root itself may be a link.
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
        walk(folder, root, paths);

    std::map<std::string, Entry> result;
    for (const auto& path : paths) {
        // A file whose date cannot be read counts as the oldest possible, so it is among the first
        // to go at the limit.
        auto date = FileDates::modificationDate(path).value_or(Date::distantPast());
        auto modifiedAt = static_cast<std::int64_t>(date.secondsSince1970);
        std::optional<Entry> known;
        {
            std::lock_guard lock(shared.cacheMutex);
            auto found = shared.cache.find(path);
            // Any difference in time, backwards too, causes a new read. The lock covers just the
            // lookup, so no file is read while holding it.
            if (found != shared.cache.end() && found->second.modifiedAt == modifiedAt)
                known = found->second;
        }
        if (!known)
            known = parseHead(path, modifiedAt);
        // A file that cannot be indexed is remembered too, so it is not read again until it changes.
        result[path] = known.value_or(Entry{modifiedAt, {}, {}, {}});
    }
    if (result.size() > entryLimit) {
        std::vector<std::pair<std::int64_t, std::string>> byAge;
        byAge.reserve(result.size());
        for (const auto& [path, entry] : result)
            byAge.emplace_back(entry.modifiedAt, path);
        auto cut = byAge.begin() + static_cast<std::ptrdiff_t>(entryLimit);
        // A partial sort is enough: the newest 2000 land before `cut` in no particular order. With
        // 2003 files the last three are erased; among equal times at the border the choice is
        // arbitrary.
        std::nth_element(byAge.begin(), cut, byAge.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto dropped = cut; dropped != byAge.end(); ++dropped)
            result.erase(dropped->second);
    }
    {
        std::lock_guard lock(shared.cacheMutex);
        // Replacing the cache instead of merging into it drops files that are gone and keeps it
        // within `entryLimit`.
        shared.cache = std::unordered_map<std::string, Entry>(result.begin(), result.end());
    }
    std::lock_guard lock(shared.listingsMutex);
    shared.listings[root] = Listing{start, result};
    return result;
}

// Both stores must lose the path: a listing left as it was would still offer it, whatever the
// cache holds.
void CodexTranscriptIndex::forget(const std::string& path) const {
    auto& shared = state();
    {
        std::lock_guard lock(shared.cacheMutex);
        shared.cache.erase(path);
    }
    std::lock_guard lock(shared.listingsMutex);
    for (auto& [root, listing] : shared.listings)
        listing.entries.erase(path);
}

std::vector<TranscriptSession> CodexTranscriptIndex::sessions(const std::string& root,
                                                              const std::string& workingDirectory) const {
    std::vector<TranscriptSession> sessions;
    for (const auto& [path, entry] : indexedEntries(root)) {
        // The comparison is exact text. Files that could not be indexed have an empty directory
        // and so match no real one.
        if (entry.workingDirectory != workingDirectory)
            continue;
        std::string_view name;
        for (auto component : characters::split(path, "/"))
            if (!component.empty())
                name = component;
        // Cuts the six characters of ".jsonl": "/r/05/run-a.jsonl" gives "run-a". The size check
        // keeps the unsigned subtraction from wrapping on a shorter name.
        auto id = std::string(name.substr(0, name.size() >= 6 ? name.size() - 6 : 0));
        sessions.push_back(
            TranscriptSession{id, entry.sessionID, path, AgentKind::codexCLI, entry.modifiedAt, entry.title});
    }
    // The stable sort leaves sessions of the same second in path order, as the map delivered them.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const auto& a, const auto& b) { return a.modifiedAt > b.modifiedAt; });
    return sessions;
}

} // namespace corvanta
