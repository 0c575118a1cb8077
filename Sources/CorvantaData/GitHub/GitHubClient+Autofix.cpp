/*
 * Extends a candidate's text with the logs of its failing checks. autofixPrompt picks the failures
 * whose run ID the candidate names, splits a fixed byte budget among them, fetches each job's log
 * through gh and appends it as formatted by CheckLog. A check whose link is no job of the pull
 * request's repository is passed over, but a log that cannot be fetched or is not text ends the
 * whole prompt with an exception.
 */
#include "CorvantaData/Automation/CheckLog.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubLinks.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <charconv>

namespace corvanta {

namespace {

// The logs of one prompt share this many bytes, at most `CheckLog::logByteLimit` each.
constexpr std::size_t promptLogBudget = 262'144;

// The job id of a check link ending in ".../job/<id>".
std::optional<std::int64_t> jobID(const std::string& link) {
    auto components = githublinks::pathComponents(link);
    if (!components || components->size() < 2 || (*components)[components->size() - 2] != "job")
        return std::nullopt;
    const auto& last = components->back();
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), value);
    // ".../job/345" gives 345. "345a" gives none because parsing stops before the end, and the
    // sign is tested apart because from_chars accepts a minus.
    if (last.empty() || last.front() == '-' || error != std::errc() || end != last.data() + last.size())
        return std::nullopt;
    return value;
}

std::string_view withoutOuterLineBreaks(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool GitHubClient::isText(std::string_view text) {
    // A ZIP archive starts with these four bytes. Together with the zero byte test this keeps
    // binary answers out of the prompt.
    return !text.empty() && !text.starts_with(std::string_view("PK\x03\x04", 4)) &&
           text.find('\0') == std::string_view::npos;
}

std::string GitHubClient::autofixPrompt(const AutofixCandidate& candidate, const PullRequestSummary& summary,
                                        const std::string& repositoryPath) const {
    // A candidate that does not come from checks needs no log, so its text is returned before any
    // gh call.
    if (!candidate.sources.contains(AutofixAttempt::Kind::checks))
        return candidate.text;

    std::vector<std::string> paragraphs{candidate.text};
    auto isPrivate = repositoryIsPrivate(repositoryPath, false);

    std::vector<AutofixCheck> chosen;
    if (summary.autofixChecks) {
        for (auto& check : summary.autofixChecks->failures()) {
            if (candidate.events.contains(check.runID))
                chosen.push_back(std::move(check));
        }
    }
    // A check skipped below still takes its share.
    std::size_t byteLimit =
        chosen.empty() ? 0 : std::min(promptLogBudget / chosen.size(), CheckLog::logByteLimit);
    auto pullRequestRepository = GitHubRemote::fullNameOfLink(summary.url);

    // With four chosen checks each log may take 262144 / 4 = 65536 bytes, or
    // CheckLog::logByteLimit if that is less.
    for (const auto& check : chosen) {
        // The gh call below names the repository by {owner}/{repo}, not by the link, so a job
        // number from another repository would ask for an unrelated job.
        if (GitHubRemote::fullNameOfLink(check.link) != pullRequestRepository)
            continue;
        auto job = jobID(check.link);
        if (!job)
            continue;
        std::string log;
        try {
            log = gh({"api", "repos/{owner}/{repo}/actions/jobs/" + std::to_string(*job) + "/logs"},
                     repositoryPath, false)
                      .standardOutput;
        } catch (const std::exception&) {
            throw SessionServiceError("Waiting for the required job log: " + check.name);
        }
        if (!isText(log))
            throw SessionServiceError("Waiting for the required job log: " + check.name);
        // Trimming the outer line breaks puts the log's first line directly under the job heading.
        auto text = "[job " + check.name + "]\n" + std::string(withoutOuterLineBreaks(log));
        paragraphs.push_back(CheckLog::format(text, "Required CI \u00B7 " + check.name, byteLimit));
        // Links to a private repository's jobs lead nowhere for the agent, and may not be shared.
        if (isPrivate == false)
            paragraphs.push_back(check.link);
    }

    std::string prompt;
    for (std::size_t index = 0; index < paragraphs.size(); ++index)
        prompt.append(index > 0 ? "\n\n" : "").append(paragraphs[index]);
    return prompt;
}

} // namespace corvanta
