/*
 * Answers what the launch forms ask about a tool's models by combining the runner's built-in
 * facts, files in the sandbox home and one sandboxed run. `discoverModels` rules out an outdated
 * cache, then runs the listing and returns the models without storing them. The store is touched
 * only to erase entries, through `forgetDiscoveredModels`. `modelListingStamp` gives text that
 * differs once the version or the cache file's time does, and `modelNames` passes the state file
 * through `modelIdentifiers`.
 */
#include "CorvantaData/Sessions/Launch/ModelDiscovery.h"

#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaData/Agents/FileDates.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaDomain/Sessions/ClaudeModelNames.h"
#include "CorvantaDomain/Sessions/ToolVersion.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace corvanta {

namespace {

// A listing prints one identifier a line; anything near this size is not one.
constexpr std::int64_t listingOutputLimit = 1 << 20;

} // namespace

// Words are joined with spaces and not quoted, so a `|` among them stays a shell pipe, and a word
// that holds a space would be split by the shell. The words `tool` and `models` give `{ tool
// models; } </dev/null`.
std::string ModelDiscovery::listingPayload(const std::vector<std::string>& command) {
    std::string joined;
    for (const auto& word : command)
        joined += (joined.empty() ? "" : " ") + word;
    // Grouped, so that no stage of a pipeline waits on a terminal and none has its input replaced:
    // a redirection after a bare pipeline would take the place of its last stage's input.
    return "{ " + joined + "; } </dev/null";
}

std::string ModelDiscovery::stampSeconds(double seconds) {
    // Fixed notation needs 309 digits for the largest double and fewer than 330 characters for the
    // tiniest ones, so 400 hold any value.
    std::array<char, 400> buffer{};
    auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
    if (error != std::errc())
        return {};
    std::string text(buffer.data(), end);
    // `to_chars` prints a whole number without a point.
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

bool ModelDiscovery::reportsModels(AgentKind agent) const {
    return !runner(agent)->modelListingCommand().empty();
}

std::optional<std::string> ModelDiscovery::modelListingStamp(AgentKind agent) const {
    auto version = probeVersion(agent);
    auto cache = runner(agent)->modelCacheFile();
    if (!cache)
        return version;
    auto modified = FileDates::modificationDate(sandboxHome + "/" + *cache);
    // Version 1.2.0 and a cache changed at 1700000000.25 give `1.2.0#1700000000.25`. With neither
    // known the stamp is a bare `#`, so a tool that has a cache file never answers none here.
    return version.value_or("") + "#" + (modified ? stampSeconds(modified->secondsSince1970) : "");
}

std::optional<std::vector<std::string>> ModelDiscovery::discoverModels(AgentKind agent) const {
    auto tool = runner(agent);
    auto command = tool->modelListingCommand();
    if (command.empty()) {
        // A tool without a listing command must not keep models stored for it earlier.
        forgetDiscoveredModels(agent);
        return std::nullopt;
    }
    if (auto cache = tool->modelCacheFile()) {
        if (auto data = AgentFiles::readWhole(sandboxHome + "/" + *cache, agentFileByteLimit)) {
            if (auto written = clientVersion(*data)) {
                // A cache an older client wrote names the old client's models; the tool rewrites it
                // on its next start.
                auto installed = probeVersion(agent);
                // Only a proven older writer ends the search: a cache from 1.2.0 with 1.3.0
                // installed gives none. An unreadable cache, or a version missing on either side,
                // lets the listing run.
                if (installed && ToolVersion::isOlder(*written, *installed))
                    return std::nullopt;
            }
        }
    }
    auto payload = listingPayload(command);
    try {
        auto words = sandboxCommand(payload, sandboxWorkspace, makeUuid(), std::string(listingSessionName));
        // The empty stop token means that no caller can cut the listing short; `listingTimeLimit`
        // is what bounds it.
        auto result = processes->run(words, std::nullopt, {}, listingOutputLimit, {}, listingTimeLimit);
        if (!result.succeeded())
            return std::nullopt;
        auto models = AgentRunner::parseModelList(result.standardOutput);
        // A run that succeeds but names no model counts as unknown, which keeps the promise that a
        // returned list is never empty.
        if (models.empty())
            return std::nullopt;
        return models;
    } catch (...) {
        return std::nullopt;
    }
}

void ModelDiscovery::forgetDiscoveredModels(AgentKind agent) const {
    auto key = std::string(rawValue(agent));
    // Both entries go in one update, so no version is left behind that describes models already
    // erased.
    store.update([&](AppMetadata& record) {
        record.discoveredModels.erase(key);
        record.discoveredModelsVersion.erase(key);
    });
}

std::map<std::string, std::string> ModelDiscovery::modelNames(AgentKind agent) const {
    auto file = runner(agent)->modelNamesFile();
    if (!file)
        return {};
    auto data = AgentFiles::readWhole(sandboxHome + "/" + *file, agentFileByteLimit);
    if (!data)
        return {};
    // Parsed with member order kept, because `modelIdentifiers` returns the names in the file's
    // order.
    auto state = json::tryParseOrdered(*data);
    if (!state || !state->is_object())
        return {};
    return ClaudeModelNames::names(modelIdentifiers(*state));
}

ModelDiscovery::LaunchDefaults ModelDiscovery::launchDefaults(AgentKind agent,
                                                              const std::vector<std::string>& models) const {
    auto tool = runner(agent);
    LaunchDefaults defaults;
    // The first discovered model wins, then the first built-in one; with neither, the model stays
    // empty. The effort ignores `models`: it is the runner's declared default, else the first
    // effort it lists.
    if (!models.empty()) {
        defaults.model = models.front();
    } else if (auto builtIn = tool->models(); !builtIn.empty()) {
        defaults.model = builtIn.front();
    }
    if (auto effort = tool->defaultEffort())
        defaults.effort = *effort;
    else if (auto efforts = tool->efforts(); !efforts.empty())
        defaults.effort = efforts.front();
    return defaults;
}

// Broken JSON, a root that is no object and a missing or non-string version all give none, which
// `discoverModels` takes as no reason to skip the listing.
std::optional<std::string> ModelDiscovery::clientVersion(std::string_view modelCache) {
    auto cache = json::tryParse(modelCache);
    if (!cache || !cache->is_object())
        return std::nullopt;
    auto version = cache->find("client_version");
    if (version == cache->end() || !version->is_string())
        return std::nullopt;
    return version->get<std::string>();
}

namespace {

// A list whose every element is an object, or an object whose every member is one: a member of
// another shape makes the whole part unreadable, as the tool's own reader sees it.
bool holdsOnlyObjects(const OrderedJson& container) {
    return std::all_of(container.begin(), container.end(),
                       [](const OrderedJson& element) { return element.is_object(); });
}

} // namespace

// The two parts are read independently, so a malformed one adds nothing but does not spoil the
// other. Options with the values `a` and `b` and a project that used `a` give `a`, `b`, `a`.
std::vector<std::string> ModelDiscovery::modelIdentifiers(const OrderedJson& claudeState) {
    std::vector<std::string> identifiers;
    if (!claudeState.is_object())
        return identifiers;
    if (auto options = claudeState.find("additionalModelOptionsCache");
        options != claudeState.end() && options->is_array() && holdsOnlyObjects(*options)) {
        for (const auto& entry : *options) {
            if (auto value = entry.find("value"); value != entry.end() && value->is_string())
                identifiers.push_back(value->get<std::string>());
        }
    }
    if (auto projects = claudeState.find("projects");
        projects != claudeState.end() && projects->is_object() && holdsOnlyObjects(*projects)) {
        for (const auto& project : projects->items()) {
            auto usage = project.value().find("lastModelUsage");
            // A project without usage figures is passed over; only a project that is no object
            // drops the whole part.
            if (usage == project.value().end() || !usage->is_object())
                continue;
            for (const auto& model : usage->items())
                identifiers.push_back(model.key());
        }
    }
    return identifiers;
}

} // namespace corvanta
