/*
 * Condenses check rows into one overall state, the links of failing checks and a count of failures
 * that are not required, and converts single rows into AutofixCheck values. Rows come in two
 * shapes, one with a name and a conclusion, the other with a context and a state; key and verdict
 * hide the difference from rollup and autofixCheck.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubLinks.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

namespace {

// The check's key: its name, else its context.
std::optional<std::string> key(const GitHubClient::CheckRow& row) {
    return row.name ? row.name : row.context;
}

// The upper-cased conclusion, else the upper-cased state; "" while neither is reported.
std::string verdict(const GitHubClient::CheckRow& row) {
    const auto& word = row.conclusion ? row.conclusion : row.state;
    return word ? unicode::uppercased(*word) : std::string();
}

bool isFailing(std::string_view word) {
    return word == "FAILURE" || word == "ERROR";
}

// Anything but a failure or a finished, harmless verdict (a check still running, a cancelled or
// timed-out one) keeps the state pending.
std::string aggregate(const std::vector<std::string>& words) {
    // No words at all gives an empty state, which keeps "no checks" apart from "all passed".
    if (words.empty())
        return {};
    bool allPassed = true;
    for (const auto& word : words) {
        // A failure decides at once, even when other checks are still pending.
        if (isFailing(word))
            return "FAILURE";
        if (word != "SUCCESS" && word != "NEUTRAL" && word != "SKIPPED")
            allPassed = false;
    }
    return allPassed ? "SUCCESS" : "PENDING";
}

} // namespace

GitHubClient::Rollup GitHubClient::rollup(const std::vector<CheckRow>& rows,
                                          const std::set<std::string>& required) {
    std::vector<const CheckRow*> considered;
    for (const auto& row : rows) {
        auto name = key(row);
        // An empty required set lets every row count, and optionalFailures then comes out as 0.
        if (required.empty() || (name && required.contains(*name)))
            considered.push_back(&row);
    }
    std::set<std::string> missing = required;
    for (const auto* row : considered) {
        if (auto name = key(*row))
            missing.erase(*name);
    }

    Rollup result;
    std::vector<std::string> words;
    std::int64_t failingConsidered = 0;
    for (const auto* row : considered) {
        auto word = verdict(*row);
        if (isFailing(word)) {
            ++failingConsidered;
            if (row->detailsUrl)
                result.failingLinks.push_back(*row->detailsUrl);
        }
        words.push_back(std::move(word));
    }
    // A required check without a row counts as pending. With "build" and "lint" required and rows
    // build SUCCESS and docs FAILURE, the words are SUCCESS and PENDING, so the state is PENDING
    // with 1 - 0 = 1 optional failure.
    words.insert(words.end(), missing.size(), "PENDING");
    result.state = aggregate(words);

    std::int64_t failingAll = 0;
    for (const auto& row : rows) {
        if (isFailing(verdict(row)))
            ++failingAll;
    }
    result.optionalFailures = failingAll - failingConsidered;
    return result;
}

AutofixCheck GitHubClient::autofixCheck(const CheckRow& row) {
    AutofixCheck check;
    check.link = row.detailsUrl ? *row.detailsUrl : row.targetUrl.value_or("");
    check.name = key(row).value_or("");
    check.conclusion = verdict(row);
    if (row.status)
        check.status = *row.status;
    else if (row.context && (check.conclusion == "SUCCESS" || isFailing(check.conclusion)))
        check.status = "COMPLETED";

    if (auto components = githublinks::pathComponents(check.link)) {
        // A link ending in "runs/12/job/345" gives "run:12", so jobs of one run share an ID. The
        // bound leaves room for the component after "runs".
        for (std::size_t index = 0; index + 1 < components->size(); ++index) {
            if ((*components)[index] == "runs") {
                check.runID = "run:" + (*components)[index + 1];
                return check;
            }
        }
    }
    // The creation time is part of the ID, so a status posted later for the same context counts as
    // a new one.
    if (row.createdAt)
        check.runID = "status:" + row.context.value_or("") + ":" + *row.createdAt;
    return check;
}

} // namespace corvanta
