/*
 * Creates and checks scheduled prompts, names the branch of each run and stores prompts as JSON.
 * The helpers at the top build the parts of the branch name: a cut by visible characters, a UTC
 * date and a count of seconds. Loading fills a default-constructed prompt field by field and does
 * not call isValid, so a stored prompt with a blank name still loads.
 */
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"

#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <chrono>
#include <cmath>
#include <fmt/format.h>

namespace corvanta {

namespace {

constexpr std::size_t branchNameCharacters = 40;

// Counts grapheme clusters, not bytes, so an accented letter or an emoji is never cut in half. The
// boundaries are byte offsets that include both ends, which is why there is one character fewer
// than boundaries.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    auto bounds = unicode::graphemeBoundaries(text);
    if (bounds.size() - 1 <= count)
        return text;
    return text.substr(0, bounds[count]);
}

// The calendar date of an instant in UTC, "yyyy-MM-dd".
std::string utcDay(Date date) {
    using namespace std::chrono;
    // Rounding down matters before 1970: -1 second is day -1, 1969-12-31, where cutting off the
    // fraction would give day 0.
    const double dayNumber = std::floor(date.secondsSince1970 / 86400.0);
    const year_month_day civil{sys_days{days{static_cast<days::rep>(dayNumber)}}};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(civil.year()),
                       static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()));
}

// Whole seconds since 1970, the fraction cut off.
std::string wholeSeconds(Date date) {
    const double seconds = std::trunc(date.secondsSince1970);
    // Converting a double beyond the 64-bit range is undefined, so larger values are formatted as
    // floating point without decimals.
    if (seconds >= -9.2e18 && seconds <= 9.2e18)
        return std::to_string(static_cast<std::int64_t>(seconds));
    return fmt::format("{:.0f}", seconds);
}

} // namespace

// In the initialiser the inner `repositoryPath` is the parameter, not the member. No next run is
// worked out here.
ScheduledPrompt::ScheduledPrompt(std::string repositoryPath)
    : id(makeUuid()), repositoryPath(std::move(repositoryPath)) {}

// The schedule is not looked at here.
bool ScheduledPrompt::isValid() const {
    return !repositoryPath.empty() && !unicode::trimmed(name).empty() && !unicode::trimmed(prompt).empty();
}

// The result depends only on the name, the id and `date`, so the same run gives the same branch
// again. For 86400 seconds the middle part is "1970-01-02_86400".
std::string ScheduledPrompt::branch(Date date) const {
    return "scheduled_" + SessionName::slug(firstCharacters(name, branchNameCharacters)) + "_" +
           utcDay(date) + "_" + wholeSeconds(date) + "_" + unicode::lowercased(firstCharacters(id, 8));
}

Json toJson(const ScheduledPrompt& prompt) {
    Json object = Json::object();
    json::set(object, "id", prompt.id);
    json::set(object, "repositoryPath", prompt.repositoryPath);
    json::set(object, "name", prompt.name);
    json::set(object, "prompt", prompt.prompt);
    json::set(object, "agent", toJson(prompt.agent));
    // Written even when empty, since loading requires both model and effort.
    json::set(object, "model", prompt.model);
    json::set(object, "effort", prompt.effort);
    json::set(object, "schedule", toJson(prompt.schedule));
    json::set(object, "isEnabled", prompt.isEnabled);
    json::setOptional(object, "nextRun", prompt.nextRun);
    json::setOptional(object, "lastRun", prompt.lastRun);
    json::setOptional(object, "lastSession", prompt.lastSession);
    json::setOptional(object, "lastError", prompt.lastError);
    return object;
}

ScheduledPrompt scheduledPromptFromJson(const Json& value) {
    json::asObject(value, "scheduled prompt");
    ScheduledPrompt prompt;
    prompt.id = json::asUuid(json::require(value, "id"), "id");
    prompt.repositoryPath = json::requireString(value, "repositoryPath");
    prompt.name = json::requireString(value, "name");
    prompt.prompt = json::requireString(value, "prompt");
    prompt.agent = agentKindFromJson(json::require(value, "agent"));
    prompt.model = json::requireString(value, "model");
    prompt.effort = json::requireString(value, "effort");
    prompt.schedule = promptScheduleFromJson(json::require(value, "schedule"));
    prompt.isEnabled = json::requireBool(value, "isEnabled");
    prompt.nextRun = json::optionalDate(value, "nextRun");
    prompt.lastRun = json::optionalDate(value, "lastRun");
    prompt.lastSession = json::optionalString(value, "lastSession");
    prompt.lastError = json::optionalString(value, "lastError");
    return prompt;
}

} // namespace corvanta
