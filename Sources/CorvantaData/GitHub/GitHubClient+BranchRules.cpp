/*
 * Finds out which checks a branch requires and whether it takes direct pushes, from two GitHub
 * answers: the branch with its protection, and the rules that apply to it. branchRules validates
 * and encodes the name, makes both reads and gives none unless both succeed. branchRulesFromJSON
 * merges the two texts into one BranchRules, skipping entries of an unexpected shape, and
 * takesPushes judges the merged result.
 */
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubNames.h"
#include "CorvantaDomain/Json/Json.h"

#include <algorithm>

namespace corvanta {

bool GitHubClient::BranchRules::takesPushes() const {
    // Either source is enough to refuse: protection on the branch, or one rule type from
    // pushRefusingRules. Other rule types leave the branch open to pushes.
    if (isProtected)
        return false;
    for (const auto& type : ruleTypes) {
        if (pushRefusingRules().contains(type))
            return false;
    }
    return true;
}

const std::set<std::string, std::less<>>& GitHubClient::pushRefusingRules() {
    static const std::set<std::string, std::less<>> rules{"pull_request", "required_status_checks"};
    return rules;
}

const std::string& GitHubClient::branchQuery() {
    // jq gives null when it walks through a missing key, and "// []" turns that into an empty
    // list, so a branch without protection still has a list under "required".
    static const std::string query =
        "{protected, required: (.protection.required_status_checks.contexts // [])}";
    return query;
}

GitHubClient::BranchRules GitHubClient::branchRulesFromJSON(std::string_view branchJSON,
                                                            std::string_view rulesJSON) {
    // Text that does not parse or has the wrong type counts as empty, which looks the same as a
    // branch without rules. Failed reads must therefore be sorted out before this call, as
    // branchRules does.
    auto branch = json::tryParse(branchJSON).value_or(Json::object());
    if (!branch.is_object())
        branch = Json::object();
    auto rules = json::tryParse(rulesJSON).value_or(Json::array());
    if (!rules.is_array())
        rules = Json::array();

    BranchRules answer;
    // The two sources write a check differently: the branch lists plain texts such as "build", a
    // rule lists objects such as {"context": "build"}. Both end up in requiredChecks.
    auto addContexts = [&](const Json& list, bool objects) {
        if (!list.is_array())
            return;
        for (const Json& entry : list) {
            const Json* text = &entry;
            if (objects) {
                if (!entry.is_object() || !entry.contains("context"))
                    continue;
                text = &entry.at("context");
            }
            if (text->is_string())
                answer.requiredChecks.insert(text->get<std::string>());
        }
    };
    if (branch.contains("required") && branch.at("required").is_array()) {
        // Only a list of texts is read at all.
        const Json& required = branch.at("required");
        if (std::all_of(required.begin(), required.end(),
                        [](const Json& entry) { return entry.is_string(); }))
            addContexts(required, false);
    }
    for (const Json& rule : rules) {
        if (!rule.is_object() || !rule.contains("type") || !rule.at("type").is_string())
            continue;
        auto type = rule.at("type").get<std::string>();
        // Stored before the parameters are looked at, so takesPushes sees a
        // "required_status_checks" rule even when its list of checks cannot be read.
        answer.ruleTypes.insert(type);
        if (type != "required_status_checks" || !rule.contains("parameters") ||
            !rule.at("parameters").is_object())
            continue;
        const Json& parameters = rule.at("parameters");
        if (!parameters.contains("required_status_checks"))
            continue;
        // One entry that is no object discards this rule's whole list, while an object without a
        // text under "context" is skipped alone.
        const Json& checks = parameters.at("required_status_checks");
        if (checks.is_array() &&
            std::all_of(checks.begin(), checks.end(), [](const Json& entry) { return entry.is_object(); }))
            addContexts(checks, true);
    }
    if (branch.contains("protected") && branch.at("protected").is_boolean())
        answer.isProtected = branch.at("protected").get<bool>();
    return answer;
}

std::optional<GitHubClient::BranchRules> GitHubClient::branchRules(const std::string& repositoryPath,
                                                                   const std::string& branch) const {
    // A name git would not take as a branch has no rules; a real one may hold "#", "%", "&" or "+",
    // which the REST path must carry as data.
    if (!gitinput::isValidBranchName(branch))
        return std::nullopt;
    auto encoded = githubnames::pathEncoded(branch);
    // gh can fail by an unsuccessful result or by an exception; both become none here.
    auto read = [&](std::vector<std::string> words) -> std::optional<std::string> {
        try {
            auto result = gh(words, repositoryPath, true);
            if (!result.succeeded())
                return std::nullopt;
            return result.standardOutput;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    auto branchAnswer = read({"api", "repos/{owner}/{repo}/branches/" + encoded, "--jq", branchQuery()});
    if (!branchAnswer)
        return std::nullopt;
    // Half an answer would pass for a branch with fewer rules, so one failed read gives none for
    // the whole.
    auto rulesAnswer = read({"api", "repos/{owner}/{repo}/rules/branches/" + encoded});
    if (!rulesAnswer)
        return std::nullopt;
    return branchRulesFromJSON(*branchAnswer, *rulesAnswer);
}

} // namespace corvanta
