/*
 * Turns the whole state record into one JSON object and back. Both directions walk the same member
 * list through appmetadata::forEachMember, so names and order cannot drift apart between writing
 * and reading. Loop records that could not be read are merged back in on writing and set aside
 * again on reading.
 */
#include "CorvantaData/State/AppMetadata.h"

#include "CorvantaData/State/AppMetadata+Coding.h"

#include <fmt/format.h>

namespace corvanta {

Json toJson(const AppMetadata& metadata) {
    Json object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    appmetadata::forEachMember(
        [&](const char* name, const auto& member) { members.emplace(name, appmetadata::encode(member)); },
        metadata);
    // The walk above must have emitted a member of this name; at() throws otherwise.
    auto& automation = members.at("pullRequestAutomation");
    for (const auto& [key, value] : metadata.unreadAutomation)
        automation.emplace(key, value); // a record read under the key wins
    return object;
}

AppMetadata appMetadataFromJson(const Json& value) {
    const auto& members = json::asObject(value, "state").get_ref<const Json::object_t&>();
    AppMetadata metadata;
    appmetadata::forEachMember(
        [&](const char* name, auto& member) {
            auto it = members.find(name);
            // A missing or null member keeps its default, so a document lacking it still loads.
            if (it == members.end() || it->second.is_null())
                return;
            try {
                appmetadata::decode(it->second, member);
            } catch (const JsonError& error) {
                // Prefixes the member's name, so a failure in etags starts with "etags" in quotes.
                throw JsonError(fmt::format("\"{}\": {}", name, error.what()));
            }
        },
        metadata);
    // Runs after the walk because it needs the loop records that did decode.
    if (auto automation = members.find("pullRequestAutomation"); automation != members.end())
        metadata.unreadAutomation =
            appmetadata::unreadAutomation(automation->second, metadata.pullRequestAutomation);
    return metadata;
}

std::string AppMetadata::threadsKey(std::string_view repositoryPath, std::int64_t number) {
    return fmt::format("{}#{}", repositoryPath, number);
}

} // namespace corvanta
