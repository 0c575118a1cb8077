/*
 * Turns the state record into JSON values and back through one member list and two overload sets.
 * A visitor given to forEachMember receives a name and the matching members, and encode or decode
 * then work down through lists and maps to single values. Reading is strict except for the
 * automation map, which drops entries that fail, and unreadAutomation recovers those from the same
 * JSON. Argument types do not bring this nested namespace into lookup, so an overload must be
 * declared above the templates that call it.
 */
#pragma once

// The state record's members and how each kind of member goes to and from the library's JSON values:
// shared by the record's JSON form and the state document's direct reading and writing.

#include "CorvantaData/State/AppMetadata.h"

#include <cstddef>

namespace corvanta::appmetadata {

// Equals the number of visit calls in forEachMember, so adding or removing a member means changing
// both.
inline constexpr std::size_t memberCount = 41;

// Every member with its JSON name, in declaration order: the one list that encoding and decoding share.
// With several records, each call gets the same member of every one.
template <class Visit, class... Records> void forEachMember(Visit&& visit, Records&... m) {
    visit("localReviews", m.localReviews...);
    visit("pullRequestAutomation", m.pullRequestAutomation...);
    visit("repositoryFeedbackDefaults", m.repositoryFeedbackDefaults...);
    visit("scheduledPrompts", m.scheduledPrompts...);
    visit("hostDirectories", m.hostDirectories...);
    visit("fetchedAt", m.fetchedAt...);
    visit("queuedCache", m.queuedCache...);
    visit("mergeQueueCapability", m.mergeQueueCapability...);
    visit("directPushCapability", m.directPushCapability...);
    visit("discoveredModels", m.discoveredModels...);
    visit("discoveredModelsVersion", m.discoveredModelsVersion...);
    visit("etags", m.etags...);
    visit("pendingChecks", m.pendingChecks...);
    visit("pendingSince", m.pendingSince...);
    visit("terminalSchemes", m.terminalSchemes...);
    visit("gitFetchedAt", m.gitFetchedAt...);
    visit("requiredChecksCache", m.requiredChecksCache...);
    visit("labelsCache", m.labelsCache...);
    visit("stackFacts", m.stackFacts...);
    visit("stackExclusions", m.stackExclusions...);
    visit("lastSeen", m.lastSeen...);
    visit("seenAt", m.seenAt...);
    visit("conversationBackupAt", m.conversationBackupAt...);
    visit("unreadMarks", m.unreadMarks...);
    visit("pullRequestCache", m.pullRequestCache...);
    visit("organisations", m.organisations...);
    visit("ownerRepositories", m.ownerRepositories...);
    visit("openIssuesCache", m.openIssuesCache...);
    visit("openPullRequestsCache", m.openPullRequestsCache...);
    visit("prompts", m.prompts...);
    visit("arguments", m.arguments...);
    visit("agentVersions", m.agentVersions...);
    visit("sessionsByWorktree", m.sessionsByWorktree...);
    visit("resumeIDs", m.resumeIDs...);
    visit("cachedSidebar", m.cachedSidebar...);
    visit("pullRequestListsCache", m.pullRequestListsCache...);
    visit("conversationCache", m.conversationCache...);
    visit("enrichedSummaryCache", m.enrichedSummaryCache...);
    visit("threadsCache", m.threadsCache...);
    visit("pullRequestDrafts", m.pullRequestDrafts...);
    visit("intentionallyClosed", m.intentionallyClosed...);
}

// Encoding. Plain values first, so the templates below find them.
inline Json encode(const std::string& text) {
    return json::string(text);
}
inline Json encode(Date date) {
    return json::date(date);
}
inline Json encode(bool flag) {
    return flag;
}
inline Json encode(std::int64_t number) {
    return number;
}
// Declared ahead of their bodies so that lists of maps and maps of lists can find each other.
template <class T> Json encode(const std::vector<T>& list);
template <class T> Json encode(const std::map<std::string, T>& map);
// Takes whatever the other overloads do not match exactly. A plain int lands here and needs a
// toJson, rather than converting to bool or std::int64_t.
template <class Record> Json encode(const Record& record) {
    return toJson(record);
}

template <class T> Json encode(const std::vector<T>& list) {
    Json array = Json::array();
    // Working on the underlying array allows one reservation for the whole list.
    auto& elements = array.get_ref<Json::array_t&>();
    elements.reserve(list.size());
    for (const auto& element : list)
        elements.push_back(encode(element));
    return array;
}

template <class T> Json encode(const std::map<std::string, T>& map) {
    Json object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    // The map is walked in key order, so the end is the right hint for each insertion; a wrong
    // hint would cost time, not correctness.
    for (const auto& [key, value] : map)
        members.emplace_hint(members.end(), key, encode(value));
    return object;
}

// Decoding: strict, every value's JSON type checked.
inline void decode(const Json& value, std::string& out) {
    out = json::asString(value);
}
inline void decode(const Json& value, Date& out) {
    out = json::asDate(value);
}
inline void decode(const Json& value, bool& out) {
    out = json::asBool(value);
}
inline void decode(const Json& value, std::int64_t& out) {
    out = json::asInt(value);
}
// Encoding can rely on one overloaded toJson, but a return type cannot select an overload, so the
// readers have separate names. Each record type held in a list or map therefore needs its own
// decode here.
inline void decode(const Json& value, CachedRepository& out) {
    out = cachedRepositoryFromJson(value);
}
inline void decode(const Json& value, CachedConversation& out) {
    out = cachedConversationFromJson(value);
}
inline void decode(const Json& value, CachedThreads& out) {
    out = cachedThreadsFromJson(value);
}
inline void decode(const Json& value, PullRequestFormDraft& out) {
    out = pullRequestFormDraftFromJson(value);
}
inline void decode(const Json& value, CachedPullRequestList& out) {
    out = cachedPullRequestListFromJson(value);
}
inline void decode(const Json& value, CachedSummary& out) {
    out = cachedSummaryFromJson(value);
}
inline void decode(const Json& value, CachedStackFacts& out) {
    out = cachedStackFactsFromJson(value);
}
inline void decode(const Json& value, PullRequestSummary& out) {
    out = pullRequestSummaryFromJson(value);
}
inline void decode(const Json& value, IssueSummary& out) {
    out = issueSummaryFromJson(value);
}
inline void decode(const Json& value, LocalReview& out) {
    out = localReviewFromJson(value);
}
inline void decode(const Json& value, ScheduledPrompt& out) {
    out = scheduledPromptFromJson(value);
}
inline void decode(const Json& value, RepositoryFeedbackDefaults& out) {
    out = repositoryFeedbackDefaultsFromJson(value);
}
// Both are declared before their bodies so that nested lists and maps resolve in either direction.
template <class T> void decode(const Json& value, std::vector<T>& out);
template <class T> void decode(const Json& value, std::map<std::string, T>& out);

// The loops' records are read leniently: one that no longer reads, say after its format changed,
// costs only itself, never the rest of the state.
inline void decode(const Json& value, AppMetadata::Map<PullRequestAutomation>& out) {
    out.clear();
    // A value of another JSON type yields an empty map here, where the general map reading checks
    // for an object.
    if (!value.is_object())
        return;
    for (const auto& [key, element] : value.get_ref<const Json::object_t&>()) {
        try {
            // The record is read before anything is inserted, so a failure leaves no half-made
            // entry: of three entries with a bad second one, the first and third remain.
            out.emplace_hint(out.end(), key, pullRequestAutomationFromJson(element));
        } catch (const std::exception&) {
        }
    }
}

// The entries of the automation member that `decode` left out, as they stand, by key.
inline AppMetadata::Map<Json> unreadAutomation(const Json& value,
                                               const AppMetadata::Map<PullRequestAutomation>& read) {
    AppMetadata::Map<Json> unread;
    if (!value.is_object())
        return unread;
    for (const auto& [key, element] : value.get_ref<const Json::object_t&>())
        if (!read.contains(key))
            unread.emplace_hint(unread.end(), key, element);
    return unread;
}

template <class T> void decode(const Json& value, std::vector<T>& out) {
    const Json& array = json::asArray(value, "list");
    out.clear();
    out.reserve(array.size());
    // Each element is created empty in the list and filled in place, so its type needs a default
    // constructor. If one throws, `out` keeps the elements read so far plus the unfinished one.
    for (const Json& element : array)
        decode(element, out.emplace_back());
}

template <class T> void decode(const Json& value, std::map<std::string, T>& out) {
    const auto& members = json::asObject(value, "map").template get_ref<const Json::object_t&>();
    out.clear();
    // The entry is inserted with a default value and then filled in place, so a throw leaves the
    // map partly read.
    for (const auto& [key, element] : members)
        decode(element, out.emplace_hint(out.end(), key, T{})->second);
}

} // namespace corvanta::appmetadata
