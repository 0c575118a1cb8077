#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <string>
#include <vector>

namespace corvanta {

// One package an advisory affects. `package` is its ecosystem and name joined by a blank.
struct AdvisoryVulnerability {
    std::string package{};
    std::string range{};
    std::string patched{};
    std::vector<std::string> functions{};

    // The package, the range, "patched in …" and "in …" of the non-empty parts, joined by ", ".
    std::string line() const;

    bool operator==(const AdvisoryVulnerability&) const = default;
};

// One weakness classification of an advisory.
struct AdvisoryWeakness {
    std::string cweID{};
    std::string name{};

    bool operator==(const AdvisoryWeakness&) const = default;
};

// One repository security advisory as GitHub's REST answer gives it.
struct SecurityAdvisoryDetail {
    std::string ghsaID{};
    std::string title{};
    std::string body{};
    std::string severity{};
    std::vector<AdvisoryVulnerability> vulnerabilities{};
    std::vector<AdvisoryWeakness> weaknesses{};

    // "Severity: …", one "Affects: …" per vulnerability with a line, "Weaknesses: …".
    std::vector<std::string> facts() const;

    bool operator==(const SecurityAdvisoryDetail&) const = default;
};

// Requires "ghsa_id" and "summary"; throws JsonError for those missing or any value of the wrong type.
SecurityAdvisoryDetail securityAdvisoryDetailFromJson(const Json& value);

} // namespace corvanta
