/*
 * Reads typed settings from the defaults store, substituting a fallback where a value is absent or
 * unusable.
 */
#include "CorvantaData/Platform/AppSettings.h"

namespace corvanta::AppSettings {

namespace {

// Checks for presence first, so a key that was never stored gives true while a stored false stays
// false.
bool boolDefaultingTrue(const UserDefaults& defaults, const std::string& key) {
    auto stored = defaults.object(key);
    return !stored || defaults.boolean(key);
}

std::optional<std::string> nonEmptyText(const UserDefaults& defaults, const std::string& key) {
    auto text = defaults.string(key);
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

} // namespace

std::string reviewModelKey(AgentKind agent) {
    return "reviewModel." + std::string(rawValue(agent));
}

std::string reviewEffortKey(AgentKind agent) {
    return "reviewEffort." + std::string(rawValue(agent));
}

std::int64_t pollInterval(const UserDefaults& defaults) {
    auto seconds = defaults.integer(pollIntervalKey);
    // Zero and negative values fall back too: 0 or -3 gives 5, while 1 is kept.
    return seconds > 0 ? seconds : 5;
}

double stackInterval(const UserDefaults& defaults) {
    auto seconds = defaults.number(stackIntervalKey);
    // A fraction is kept: 0.5 stays half a second.
    return seconds > 0 ? seconds : 60;
}

bool inhibitsSleep(const UserDefaults& defaults) {
    return boolDefaultingTrue(defaults, inhibitsSleepKey);
}

bool requiresSignedCommits(const UserDefaults& defaults) {
    return boolDefaultingTrue(defaults, requireSignedCommitsKey);
}

std::optional<AgentKind> reviewAgent(const UserDefaults& defaults) {
    auto word = defaults.string(reviewAgentKey);
    return word ? agentKindFromRawValue(*word) : std::nullopt;
}

AgentLaunchOptions reviewOptions(AgentKind agent, const UserDefaults& defaults) {
    // The order matters: the first value fills the model and the second the effort.
    return {nonEmptyText(defaults, reviewModelKey(agent)), nonEmptyText(defaults, reviewEffortKey(agent))};
}

} // namespace corvanta::AppSettings
