/*
 * Merges a pull request through GitHub's REST API, by a direct request or by an asynchronous one.
 * merge reads the allowed methods, picks one, and tries the direct request unless the caller asked
 * for the asynchronous one; if the direct one fails, the asynchronous one follows. Both answers go
 * through mergeResult, which returns a result or throws. A stop request is checked between steps
 * and ends the work as a CancellationError, so that a cancelled direct merge does not start the
 * second request.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/CancellationError.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

namespace corvanta {

namespace {

using MergeResult = GitHubClient::MergeResult;

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw CancellationError();
}

// The only reader of merge answers, which gh prints with their status line and headers.
MergeResult mergeResult(const ProcessResult& result, const std::string& path, bool asynchronously) {
    auto split = GitHubClient::splitHeaders(result.standardOutput);
    auto refused = [&] { return CommandError("gh api " + path, result); };
    // A direct answer has no pending state: it is merged or an error.
    if (!asynchronously) {
        if (!result.succeeded())
            throw refused();
        Json document = json::parse(split.body);
        const Json& body = json::asObject(document, "merge answer");
        bool merged = json::requireBool(body, "merged");
        auto message = json::optionalString(body, "message");
        if (merged)
            return MergeResult::merged;
        throw GitHubClient::MergeError(message.value_or("GitHub did not confirm the merge."));
    }

    // A conflict still says, in its body, whether the merge was taken for later.
    bool conflict = !split.headers.empty() && split.headers.front().find(" 409 ") != std::string::npos;
    if (!result.succeeded() && !conflict)
        throw refused();
    Json document = json::parse(split.body);
    const Json& body = json::asObject(document, "merge answer");
    auto status = json::requireString(body, "status");
    auto message = json::optionalString(json::asObject(json::require(body, "details"), "details"), "message");
    // A 409 counts only when the status is pending; with any other status the refusal stands, even
    // if the body says "merged".
    if (conflict && status != "pending")
        throw refused();
    // An unknown status is an error that carries the answer's own message if there is one.
    if (auto known = GitHubClient::mergeResultFromRawValue(status))
        return *known;
    throw GitHubClient::MergeError(message.value_or("GitHub returned an invalid merge result."));
}

} // namespace

std::string_view GitHubClient::rawValue(MergeResult result) {
    switch (result) {
    case MergeResult::pending:
        return "pending";
    case MergeResult::merged:
        return "merged";
    case MergeResult::enqueued:
        return "enqueued";
    }
    return "pending";
}

std::optional<GitHubClient::MergeResult> GitHubClient::mergeResultFromRawValue(std::string_view text) {
    // Compares against rawValue, so the texts are kept in one place. A new result must be added to
    // this list too, or its text is not recognised.
    for (auto result : {MergeResult::pending, MergeResult::merged, MergeResult::enqueued}) {
        if (rawValue(result) == text)
            return result;
    }
    return std::nullopt;
}

GitHubClient::MergeResult GitHubClient::merge(const std::string& repositoryPath, std::int64_t number,
                                              bool asynchronously, std::stop_token stop) const {
    throwIfStopped(stop);
    auto path = "repos/{owner}/{repo}/pulls/" + std::to_string(number) + "/merge";

    std::string settings;
    try {
        settings = gh({"repo", "view", "--json", "squashMergeAllowed,mergeCommitAllowed,rebaseMergeAllowed"},
                      repositoryPath, RunOptions{false, std::nullopt, stop})
                       .standardOutput;
    } catch (const std::exception&) {
        // Unknown settings merge with a merge commit.
    }
    auto method = mergeFlag(settings);
    // The flag becomes the API's word: "--squash" gives "squash".
    method.erase(0, method.find_first_not_of('-'));

    const std::vector<std::string> common{"api",         "--method",
                                          "PUT",         "--include",
                                          "--header",    "Accept: application/vnd.github+json",
                                          "--header",    "X-GitHub-Api-Version: 2026-03-10",
                                          "--raw-field", "merge_method=" + method};
    // A failing exit status is let through here, because mergeResult needs the answer's headers
    // and body to judge it.
    RunOptions options{true, std::nullopt, stop};

    std::optional<std::string> synchronousFailure;
    if (!asynchronously) {
        try {
            auto words = common;
            words.push_back(path);
            return mergeResult(gh(words, repositoryPath, options), path, false);
        } catch (const CancellationError&) {
            throw CancellationError();
        } catch (const std::exception& error) {
            // A stop can surface as an ordinary failure of the command. Checking here keeps it
            // from being logged and from starting the asynchronous attempt.
            throwIfStopped(stop);
            synchronousFailure = error.what();
            PerformanceLog::recordMessage("Synchronous merge failed: " + *synchronousFailure, false,
                                          PerformanceLog::isEnabled());
        }
    }
    throwIfStopped(stop);

    auto asyncPath = path + "-async";
    try {
        auto words = common;
        words.insert(words.end(), {asyncPath, "--raw-field", "merge_action=default"});
        return mergeResult(gh(words, repositoryPath, options), asyncPath, true);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const std::exception& error) {
        // With both attempts failed, one error reports both, as the second alone would hide why
        // the direct merge failed. If only the asynchronous one ran, its own error goes on
        // unchanged.
        if (synchronousFailure)
            throw MergeError("Synchronous merge failed: " + *synchronousFailure +
                             "\nAsynchronous merge failed: " + error.what());
        throw;
    }
}

} // namespace corvanta
