/*
 * Reads a security advisory from GitHub's JSON into plain structs and words those structs as short
 * lines of text. securityAdvisoryDetailFromJson hands each array entry to a small reader of its
 * own; absent optional values become empty strings or lists. The wording relies on that: line()
 * and facts() leave out whatever is empty, so no label stands without a value.
 */
#include "CorvantaData/GitHub/SecurityAdvisoryDetail.h"

namespace corvanta {

namespace {

// Puts the separator between pieces only: "a" and "b" with ", " give "a, b", one piece stays as it
// is, and no pieces give an empty text.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0)
            text += separator;
        text += pieces[index];
    }
    return text;
}

AdvisoryVulnerability vulnerabilityFromJson(const Json& value) {
    const Json& object = json::asObject(value, "vulnerabilities");
    AdvisoryVulnerability vulnerability;
    if (json::has(object, "package")) {
        const Json& package = json::asObject(object.at("package"), "package");
        // Collecting only the parts that are present avoids a stray blank: "npm" and "example"
        // give "npm example", a name alone gives "example".
        std::vector<std::string> parts;
        if (auto ecosystem = json::optionalString(package, "ecosystem"))
            parts.push_back(*ecosystem);
        if (auto name = json::optionalString(package, "name"))
            parts.push_back(*name);
        vulnerability.package = joined(parts, " ");
    }
    vulnerability.range = json::optionalString(object, "vulnerable_version_range").value_or("");
    vulnerability.patched = json::optionalString(object, "patched_versions").value_or("");
    vulnerability.functions =
        json::optionalStrings(object, "vulnerable_functions").value_or(std::vector<std::string>{});
    return vulnerability;
}

AdvisoryWeakness weaknessFromJson(const Json& value) {
    const Json& object = json::asObject(value, "cwes");
    // Both fields are required here, unlike those of a vulnerability, so facts() can join them
    // without checking for empty ones.
    return AdvisoryWeakness{json::requireString(object, "cwe_id"), json::requireString(object, "name")};
}

} // namespace

// Package "npm example", range "< 2.0", patched "2.0" and functions "parse" and "load" give "npm
// example, < 2.0, patched in 2.0, in parse, load".
std::string AdvisoryVulnerability::line() const {
    std::vector<std::string> pieces;
    if (!package.empty())
        pieces.push_back(package);
    if (!range.empty())
        pieces.push_back(range);
    if (!patched.empty())
        pieces.push_back("patched in " + patched);
    if (!functions.empty())
        pieces.push_back("in " + joined(functions, ", "));
    return joined(pieces, ", ");
}

std::vector<std::string> SecurityAdvisoryDetail::facts() const {
    std::vector<std::string> lines;
    if (!severity.empty())
        lines.push_back("Severity: " + severity);
    for (const auto& vulnerability : vulnerabilities) {
        auto line = vulnerability.line();
        // An entry whose four fields are all empty has an empty line and adds no fact.
        if (!line.empty())
            lines.push_back("Affects: " + line);
    }
    if (!weaknesses.empty()) {
        std::vector<std::string> entries;
        for (const auto& weakness : weaknesses)
            entries.push_back(weakness.cweID + " " + weakness.name);
        lines.push_back("Weaknesses: " + joined(entries, "; "));
    }
    return lines;
}

SecurityAdvisoryDetail securityAdvisoryDetailFromJson(const Json& value) {
    const Json& object = json::asObject(value, "advisory");
    SecurityAdvisoryDetail advisory;
    advisory.ghsaID = json::requireString(object, "ghsa_id");
    advisory.title = json::requireString(object, "summary");
    advisory.body = json::optionalString(object, "description").value_or("");
    advisory.severity = json::optionalString(object, "severity").value_or("");
    advisory.vulnerabilities =
        json::optionalArray<AdvisoryVulnerability>(object, "vulnerabilities", vulnerabilityFromJson)
            .value_or(std::vector<AdvisoryVulnerability>{});
    advisory.weaknesses = json::optionalArray<AdvisoryWeakness>(object, "cwes", weaknessFromJson)
                              .value_or(std::vector<AdvisoryWeakness>{});
    return advisory;
}

} // namespace corvanta
