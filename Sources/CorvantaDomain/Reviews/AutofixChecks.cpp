/*
 * Gathers the results of required checks, decides whether the picture is complete and only then
 * yields the failures. The JSON form carries the same two parts, so a picture can be stored and
 * judged again later.
 */
#include "CorvantaDomain/Reviews/AutofixChecks.h"

#include <algorithm>

namespace corvanta {

AutofixChecks AutofixChecks::make(std::set<std::string> required, const std::vector<AutofixCheck>& results) {
    // The names are moved into `checks` first, so the filter below must read `checks.required`,
    // not the emptied parameter.
    AutofixChecks checks{std::move(required), {}};
    for (const auto& result : results)
        if (checks.required.contains(result.name))
            checks.results.push_back(result);
    return checks;
}

bool AutofixChecks::isComplete() const {
    // With "build" and "test" required and only "build" reported, this stops at "test" and the
    // picture is incomplete.
    for (const auto& name : required)
        if (std::none_of(results.begin(), results.end(),
                         [&](const AutofixCheck& r) { return r.name == name; }))
            return false;
    // Duplicates all count: one unfinished result holds the picture back even when another of the
    // same name has completed.
    return std::all_of(results.begin(), results.end(), [](const AutofixCheck& r) {
        return r.status == "COMPLETED" && !r.conclusion.empty();
    });
}

std::vector<AutofixCheck> AutofixChecks::failures() const {
    std::vector<AutofixCheck> failed;
    // Nothing required and no results would pass as complete, and results read from JSON may be
    // unfiltered, so an empty `required` is tested by itself.
    if (required.empty() || !isComplete())
        return failed;
    std::copy_if(results.begin(), results.end(), std::back_inserter(failed),
                 [](const AutofixCheck& r) { return r.isFailure(); });
    return failed;
}

Json toJson(const AutofixChecks& checks) {
    Json object = Json::object();
    // The set is written as an array in its sorted order, so equal sets give equal arrays.
    json::set(object, "required", std::vector<std::string>(checks.required.begin(), checks.required.end()));
    Json results = Json::array();
    for (const auto& result : checks.results)
        results.push_back(toJson(result));
    json::set(object, "results", std::move(results));
    return object;
}

AutofixChecks autofixChecksFromJson(const Json& value) {
    json::asObject(value, "check picture");
    auto names = json::requireStrings(value, "required");
    // Names repeated in the stored array collapse into one.
    return AutofixChecks{
        .required = std::set<std::string>(names.begin(), names.end()),
        .results = json::requireArray<AutofixCheck>(value, "results", autofixCheckFromJson),
    };
}

} // namespace corvanta
