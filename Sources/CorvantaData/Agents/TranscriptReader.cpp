/*
 * Lists the ".jsonl" transcripts of a folder, picks the newest, and derives a short title for each
 * from the start of its file. Both folder queries take the names from one directory scan and then
 * ask for each file's modification date. Titles go through a process-wide map keyed by path: an
 * entry counts only while its stored second equals the file's, otherwise the head is read again.
 * The map's mutex is held for lookups and updates but not during file reads.
 */
#include "CorvantaData/Agents/TranscriptReader.h"

#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaData/Agents/FileDates.h"
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <algorithm>
#include <dirent.h>
#include <mutex>
#include <unordered_map>

namespace corvanta {

namespace {

constexpr std::string_view transcriptSuffix = ".jsonl";

struct CachedTitle {
    std::int64_t modifiedAt = 0;
    std::string title;
};

struct TitleCache {
    std::mutex mutex;
    std::unordered_map<std::string, CachedTitle> titles;
};

// A function-local static is built on first use, and the language makes that initialization
// thread-safe; the mutex inside guards what follows.
TitleCache& titleCache() {
    static TitleCache cache;
    return cache;
}

// The names of the folder's transcripts in listing order; none when it cannot be listed.
std::optional<std::vector<std::string>> transcriptNames(const std::string& directory) {
    DIR* folder = opendir(directory.c_str());
    if (!folder)
        return std::nullopt;
    std::vector<std::string> names;
    // The entry belongs to the directory stream and may be overwritten by the next readdir, so a
    // matching name is copied into the vector.
    while (auto* entry = readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name.ends_with(transcriptSuffix))
            names.emplace_back(name);
    }
    closedir(folder);
    return names;
}

// A file whose date cannot be read counts as infinitely old: it stays in the results and sorts
// behind the dated ones.
Date modificationDate(const std::string& path) {
    return FileDates::modificationDate(path).value_or(Date::distantPast());
}

// Whole seconds since 1970, cut toward zero.
std::int64_t wholeSeconds(Date date) {
    return static_cast<std::int64_t>(date.secondsSince1970);
}

std::string replacingLineFeeds(std::string_view text) {
    std::string replaced(text);
    std::replace(replaced.begin(), replaced.end(), '\n', ' ');
    return replaced;
}

// Cuts by user-perceived characters, not bytes, so no character is split. The boundaries include
// both ends: "abc" gives 0, 1, 2, 3, which is 4 - 1 = 3 characters, and a count of 2 cuts at byte
// 2, leaving "ab".
std::string firstCharacters(std::string_view text, std::size_t count) {
    auto boundaries = unicode::graphemeBoundaries(text);
    return std::string(boundaries.size() - 1 <= count ? text : text.substr(0, boundaries[count]));
}

} // namespace

std::vector<TranscriptSession> TranscriptReader::sessions(const std::string& directory,
                                                          AgentKind agent) const {
    std::vector<TranscriptSession> sessions;
    auto names = transcriptNames(directory);
    if (!names)
        return sessions;
    sessions.reserve(names->size());
    for (const auto& name : *names) {
        std::string path = directory + "/" + name;
        // One reading of the date serves as both sort key and cache stamp, so the two cannot
        // disagree.
        auto modifiedAt = wholeSeconds(modificationDate(path));
        auto id = name.substr(0, name.size() - transcriptSuffix.size());
        sessions.push_back(TranscriptSession{id, id, path, agent, modifiedAt, cachedTitle(path, modifiedAt)});
    }
    // The sort must be stable, because cutting to whole seconds makes ties common.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const auto& a, const auto& b) { return a.modifiedAt > b.modifiedAt; });
    return sessions;
}

std::optional<std::string> TranscriptReader::latestTranscript(const std::string& directory) const {
    auto names = transcriptNames(directory);
    if (!names)
        return std::nullopt;
    std::optional<std::string> latest;
    Date latestDate;
    for (const auto& name : *names) {
        std::string path = directory + "/" + name;
        auto date = modificationDate(path);
        // Full dates are compared here, not the whole seconds that sessions() sorts by. The test
        // for an empty result lets a file dated distantPast be chosen when it comes first.
        if (!latest || date > latestDate) {
            latest = path;
            latestDate = date;
        }
    }
    return latest;
}

// Trailing slashes are dropped first, and only the last extension goes: "/a/b.c.jsonl" gives
// "b.c". A leading dot is not taken for an extension, so ".jsonl" stays whole.
std::string TranscriptReader::resumeID(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string TranscriptReader::title(const std::string& path) {
    auto bytes = AgentFiles::readHead(path, titleHeadBytes);
    if (!bytes)
        return "";
    auto text = AgentFiles::decodedHead(*bytes);
    if (!text)
        return "";
    for (auto line : characters::lines(*text)) {
        if (line.empty())
            continue;
        // The byte limit can cut the last line short; a line that does not decode is passed over,
        // as is a user line without text parts.
        auto decoded = decodeLine(line);
        if (!decoded || decoded->type != "user" || !decoded->message || !decoded->message->content)
            continue;
        for (const auto& part : *decoded->message->content)
            if (part.text)
                return firstCharacters(replacingLineFeeds(*part.text), 100);
    }
    return "";
}

std::string TranscriptReader::cachedTitle(const std::string& path, std::int64_t modifiedAt) {
    auto& cache = titleCache();
    {
        std::lock_guard lock(cache.mutex);
        auto found = cache.titles.find(path);
        if (found != cache.titles.end() && found->second.modifiedAt == modifiedAt)
            return found->second.title;
    }
    // The file is read without the lock so that a slow read does not block other titles. Two
    // threads may read the same path at once; the later one overwrites the entry.
    auto read = title(path);
    std::lock_guard lock(cache.mutex);
    cache.titles[path] = CachedTitle{modifiedAt, read};
    if (cache.titles.size() > titleCacheLimit) {
        std::vector<std::pair<std::int64_t, std::string>> byAge;
        byAge.reserve(cache.titles.size());
        for (const auto& [key, entry] : cache.titles)
            byAge.emplace_back(entry.modifiedAt, key);
        // With 2001 entries the cut is at index 2000: nth_element puts the 2000 most recently
        // modified before it, without sorting them, and the one left over is erased. Age is the
        // file's modification time, not the last lookup. The new entry itself may be dropped,
        // which does not affect the returned title.
        auto cut = byAge.begin() + static_cast<std::ptrdiff_t>(titleCacheLimit);
        std::nth_element(byAge.begin(), cut, byAge.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto dropped = cut; dropped != byAge.end(); ++dropped)
            cache.titles.erase(dropped->second);
    }
    return read;
}

} // namespace corvanta
