/*
 * Fetches the logs of the failed jobs of a CI run through gh and joins them into one text.
 * failedRunLog first asks for the whole run in one command; when that throws, it lists the run's
 * jobs as JSON, keeps the failed ones and calls jobLog for each. jobLog in turn tries the job's
 * failed steps, then its raw log from the REST endpoint. failedJobs, runURL and jobLinks only work
 * on data already fetched and run nothing. When no job yields a log, the count and links of the
 * failed jobs travel in RunLogsUnavailable.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <set>

namespace corvanta {

namespace {

struct RunJobs {
    std::vector<GitHubClient::RunJob> jobs;
    std::optional<std::string> url;
};

GitHubClient::RunJob runJob(const Json& value) {
    const Json& object = json::asObject(value, "job");
    GitHubClient::RunJob job;
    // The id is the one field a job must have: a job without it makes runJobs give up the whole
    // answer, not just that job.
    job.databaseId = json::requireInt(object, "databaseId");
    job.name = json::optionalString(object, "name");
    job.conclusion = json::optionalString(object, "conclusion");
    job.url = json::optionalString(object, "url");
    job.steps = json::optionalArray<GitHubClient::RunStep>(object, "steps", [](const Json& step) {
        return GitHubClient::RunStep{json::optionalString(json::asObject(step, "step"), "conclusion")};
    });
    return job;
}

// An answer that does not decode, or that has no "jobs", becomes nullopt, so failedJobs and runURL
// never see a JsonError.
std::optional<RunJobs> runJobs(std::string_view text) {
    try {
        Json document = json::parse(text);
        const Json& object = json::asObject(document, "run");
        return RunJobs{json::requireArray<GitHubClient::RunJob>(object, "jobs", runJob),
                       json::optionalString(object, "url")};
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// Case does not matter: "failure" and "FAILURE" both count. A job or step without a conclusion is
// not failed.
bool isFailed(const std::optional<std::string>& conclusion) {
    static const std::set<std::string, std::less<>> failed{"FAILURE", "CANCELLED", "TIMED_OUT"};
    return conclusion && failed.contains(unicode::uppercased(*conclusion));
}

// The text without the line breaks (of any kind) that begin and end it; blanks stay.
std::string withoutOuterLineBreaks(std::string_view text) {
    // Trimming works on code points, so a line break of several bytes is removed whole. For
    // "\n\nab\n", begin stops at 2 and end at 4, which leaves "ab".
    auto points = utf8::decode(text);
    std::size_t begin = 0, end = points.size();
    while (begin < end && unicode::isNewline(points[begin]))
        ++begin;
    while (end > begin && unicode::isNewline(points[end - 1]))
        --end;
    // With nothing to trim, the original bytes are returned without a round trip through decode
    // and encode.
    if (begin == 0 && end == points.size())
        return std::string(text);
    return utf8::encode(std::u32string_view(points).substr(begin, end - begin));
}

std::string describe(std::int64_t failedJobs, const std::vector<std::string>& links) {
    if (failedJobs < 1)
        return "no job in this run has failed yet, so there is nothing to copy.";
    std::string jobs =
        failedJobs == 1 ? "its failed job" : "any of its " + std::to_string(failedJobs) + " failed jobs";
    std::string where;
    if (!links.empty()) {
        where = "; read them on the web: ";
        for (std::size_t index = 0; index < links.size(); ++index)
            where.append(index > 0 ? ", " : "").append(links[index]);
    }
    return "GitHub gives up a job's log only once the job has finished, and it has not finished " + jobs +
           " yet" + where + ".";
}

} // namespace

// The message is built from the members, since the `links` parameter has already been moved from.
// This relies on message_ being declared after both of them in the class.
GitHubClient::RunLogsUnavailable::RunLogsUnavailable(std::int64_t failedJobs, std::vector<std::string> links)
    : failedJobs(failedJobs), links(std::move(links)), message_(describe(this->failedJobs, this->links)) {}

std::vector<GitHubClient::RunJob> GitHubClient::failedJobs(std::string_view json) {
    auto run = runJobs(json);
    if (!run)
        return {};
    std::vector<RunJob> failed;
    for (auto& job : run->jobs) {
        bool stepFailed = false;
        for (const auto& step : job.steps.value_or(std::vector<RunStep>{}))
            stepFailed = stepFailed || isFailed(step.conclusion);
        // The steps count too, so a job that has no conclusion yet is picked up as soon as one of
        // its steps has failed.
        if (isFailed(job.conclusion) || stepFailed)
            failed.push_back(std::move(job));
    }
    return failed;
}

std::optional<std::string> GitHubClient::runURL(std::string_view json) {
    auto run = runJobs(json);
    return run ? run->url : std::nullopt;
}

std::vector<std::string> GitHubClient::jobLinks(const std::vector<RunJob>& jobs,
                                                const std::optional<std::string>& runAddress) {
    std::vector<std::string> links;
    // The run's address wins over the job's own: address R and id 7 give R + "/job/7". A job with
    // neither adds nothing, so the result can be shorter than `jobs`.
    for (const auto& job : jobs) {
        if (runAddress && !runAddress->empty())
            links.push_back(*runAddress + "/job/" + std::to_string(job.databaseId));
        else if (job.url)
            links.push_back(*job.url);
    }
    return links;
}

std::optional<std::string> GitHubClient::jobLog(const RunJob& job, const std::string& repositoryPath,
                                                bool complete) const {
    auto id = std::to_string(job.databaseId);
    // Logs can be long: each read keeps a bounded amount, and one that says more counts as failed.
    RunOptions options{false, runLogLimit, {}};
    if (!complete) {
        try {
            auto result = gh({"run", "view", "--job", id, "--log-failed"}, repositoryPath, options);
            // A successful run that printed nothing also falls through to the whole log.
            if (!result.standardOutput.empty())
                return withoutOuterLineBreaks(result.standardOutput);
        } catch (const std::exception&) {
            // The whole log below may still be had.
        }
    }
    std::string log;
    try {
        // gh itself fills in {owner} and {repo} from the repository it is run for.
        log = gh({"api", "repos/{owner}/{repo}/actions/jobs/" + id + "/logs"}, repositoryPath, options)
                  .standardOutput;
    } catch (const std::exception&) {
        // The failure stays with this job, so failedRunLog can still collect the logs of the
        // others.
        return std::nullopt;
    }
    // GitHub may hand out an archive or other bytes instead of the log's text.
    if (!isText(log))
        return std::nullopt;
    return "[job " + job.name.value_or(id) + "]\n" + withoutOuterLineBreaks(log);
}

std::string GitHubClient::failedRunLog(const std::string& repositoryPath, std::int64_t runID) const {
    auto run = std::to_string(runID);
    RunOptions options{false, runLogLimit, {}};
    try {
        return gh({"run", "view", run, "--log-failed"}, repositoryPath, options).standardOutput;
    } catch (const std::exception&) {
        // Job by job below.
    }
    // This call stands outside any try: if the listing fails as well, for instance while offline,
    // its error reaches the caller.
    auto answer = gh({"run", "view", run, "--json", "url,jobs"}, repositoryPath, options).standardOutput;
    auto failed = failedJobs(answer);
    std::vector<std::string> logs;
    for (const auto& job : failed) {
        if (auto log = jobLog(job, repositoryPath, false))
            logs.push_back(std::move(*log));
    }
    // One log is enough to return a text. This also throws when no job has failed, and describe
    // then words the message for a count of 0.
    if (logs.empty())
        throw RunLogsUnavailable(static_cast<std::int64_t>(failed.size()), jobLinks(failed, runURL(answer)));
    std::string text;
    for (std::size_t index = 0; index < logs.size(); ++index)
        text.append(index > 0 ? "\n" : "").append(logs[index]);
    return text;
}

} // namespace corvanta
