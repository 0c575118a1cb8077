/*
 * Checks GitHubClient::merge, which reads the repository's settings to choose a method, tries a
 * synchronous merge and falls back to an asynchronous one when that does not succeed. A flag skips
 * the synchronous attempt. The helpers build the exact words of both calls and the HTTP-shaped
 * output that the client has to take apart. Other tests cover how the answers are read, how
 * failures are combined and logged, and that a cancellation stops the sequence instead of
 * triggering the fallback.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDomain/Kit/CancellationError.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

#include <gtest/gtest.h>
#include <thread>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;
using Result = GitHubClient::MergeResult;

// The settings lookup that comes before a merge call.
const Words view{"repo", "view", "--json", "squashMergeAllowed,mergeCommitAllowed,rebaseMergeAllowed"};
// gh api itself fills in {owner} and {repo} from the repository it runs for, so the braces are
// passed on literally.
const std::string syncPath = "repos/{owner}/{repo}/pulls/7/merge";
const std::string asyncPath = "repos/{owner}/{repo}/pulls/7/merge-async";

// The words both merge calls start with. --include makes gh print the status line and headers
// ahead of the body, which lets the client see the HTTP status and obliges it to separate the two.
Words common(const std::string& method) {
    return {"api",         "--method",
            "PUT",         "--include",
            "--header",    "Accept: application/vnd.github+json",
            "--header",    "X-GitHub-Api-Version: 2026-03-10",
            "--raw-field", "merge_method=" + method};
}

Words synchronous(const std::string& method = "merge") {
    auto words = common(method);
    words.push_back(syncPath);
    return words;
}

Words asynchronous(const std::string& method = "merge") {
    auto words = common(method);
    words.insert(words.end(), {asyncPath, "--raw-field", "merge_action=default"});
    return words;
}

// Builds output as --include prints it: status line, headers, an empty line, then the body, with
// CRLF in the head.
std::string answer(const std::string& status, const std::string& body) {
    return "HTTP/2.0 " + status + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

// With merge commits turned off, rebase is preferred to squash, and squash is used when it is all
// that is left. Settings that are empty or cannot be read do not stop the merge; the method is
// then "merge".
TEST(GitHubMergeTests, mergesWithTheRepositorysPreferredMethod) {
    struct Case {
        std::string settings;
        int status;
        std::string method;
    };
    const std::vector<Case> cases{
        {R"({"mergeCommitAllowed":false,"rebaseMergeAllowed":true,"squashMergeAllowed":true})", 0, "rebase"},
        {R"({"mergeCommitAllowed":false,"rebaseMergeAllowed":false,"squashMergeAllowed":true})", 0, "squash"},
        {R"({"mergeCommitAllowed":true})", 0, "merge"},
        {"", 0, "merge"},
        {"", 1, "merge"},
    };
    for (const auto& [settings, status, method] : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(view, settings, status);
        standIn.answer(synchronous(method),
                       answer("200 OK", R"({"merged":true,"message":"Pull Request merged"})"));
        EXPECT_EQ(standIn.client().merge(repository, 7, false), Result::merged) << settings;
        // A merge that succeeds synchronously ends there, with no asynchronous call after it.
        EXPECT_EQ(standIn.arguments(), (std::vector<Words>{view, synchronous(method)})) << settings;
    }
}

// A synchronous attempt counts as failed not only when gh exits with an error. A 200 answer with
// "merged":false or with a body that is not JSON leads to the asynchronous call too.
TEST(GitHubMergeTests, aRefusedSynchronousMergeFallsBackToTheAsynchronousOne) {
    struct Case {
        std::string name;
        std::string syncOutput;
        int syncStatus;
        std::string syncError;
    };
    const std::vector<Case> cases{
        {"not merged", answer("200 OK", R"({"merged":false})"), 0, ""},
        {"refused", answer("405 Method Not Allowed", R"({"message":"Required status check is expected."})"),
         1, "gh: Required status check is expected. (HTTP 405)\n"},
        {"not JSON", answer("200 OK", "<html>"), 0, ""},
    };
    for (const auto& test : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(view, "{}");
        standIn.answer(synchronous(), test.syncOutput, test.syncStatus, test.syncError);
        standIn.answer(asynchronous(), answer("202 Accepted", R"({"status":"enqueued","details":{}})"));
        EXPECT_EQ(standIn.client().merge(repository, 7, false), Result::enqueued) << test.name;
        EXPECT_EQ(standIn.arguments(), (std::vector<Words>{view, synchronous(), asynchronous()}))
            << test.name;
    }
}

// The exit status alone does not decide. A 409 answer with "pending" is a result although gh exits
// with 1, but "merged" with 409 or "pending" with 422 is a command failure.
TEST(GitHubMergeTests, readsTheAsynchronousAnswer) {
    struct Case {
        std::string output;
        int status;
        std::optional<Result> result;
        std::string failure; // "command", "merge: <message>" or "decode" when there is no result
    };
    // After a successful run, an unknown status such as "queued" raises a MergeError with the
    // message from the details, or with a fixed text if there is none. An answer without details
    // cannot be decoded, even if its status is "merged".
    const std::vector<Case> cases{
        {answer("202 Accepted", R"({"status":"merged","details":{}})"), 0, Result::merged, ""},
        {answer("202 Accepted", R"({"status":"enqueued","details":{"message":null}})"), 0, Result::enqueued,
         ""},
        {answer("409 Conflict", R"({"status":"pending","details":{}})"), 1, Result::pending, ""},
        {answer("409 Conflict", R"({"status":"merged","details":{}})"), 1, std::nullopt, "command"},
        {answer("422 Unprocessable", R"({"status":"pending","details":{}})"), 1, std::nullopt, "command"},
        {answer("202 Accepted", R"({"status":"queued","details":{"message":"Queue is paused"}})"), 0,
         std::nullopt, "merge: Queue is paused"},
        {answer("202 Accepted", R"({"status":"queued","details":{}})"), 0, std::nullopt,
         "merge: GitHub returned an invalid merge result."},
        {answer("202 Accepted", R"({"status":"merged"})"), 0, std::nullopt, "decode"},
    };
    for (const auto& test : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(view, "{}");
        standIn.answer(asynchronous(), test.output, test.status);
        try {
            auto result = standIn.client().merge(repository, 7, true);
            // The cases that expect a failure have no result, so a call that returns normally
            // fails at this comparison.
            EXPECT_EQ(result, test.result) << test.output;
        } catch (const CommandError& error) {
            EXPECT_EQ(test.failure, "command") << test.output;
            // The error names a shortened command, only "gh api" and the path, without the flags
            // and headers.
            EXPECT_EQ(error.command, "gh api " + asyncPath);
        } catch (const GitHubClient::MergeError& error) {
            EXPECT_EQ("merge: " + std::string(error.what()), test.failure) << test.output;
        } catch (const JsonError&) {
            EXPECT_EQ(test.failure, "decode") << test.output;
        }
        // Asked for directly, the asynchronous form is the only merge call.
        EXPECT_EQ(standIn.arguments(), (std::vector<Words>{view, asynchronous()})) << test.output;
    }
}

// The first merge goes straight to the asynchronous call and must leave no note; the second fails
// synchronously and must leave one, although it ends in an ordinary result.
TEST(GitHubMergeTests, notesAFailedSynchronousMergeInTheMessageLog) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    testing::TemporaryDirectory folder;
    standIn.answer(view, "{}");
    standIn.answer(synchronous(),
                   answer("200 OK", R"({"merged":false,"message":"Base branch was modified"})"));
    standIn.answer(asynchronous(), answer("202 Accepted", R"({"status":"pending","details":{}})"));
    auto logFolder = folder / "logs";
    // Both variables have to be set before the cached answer is dropped, or the next check could
    // still go by the old environment.
    setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", logFolder.c_str(), 1);
    setenv("CORVANTA_PERFORMANCE_LOG", "1", 1);
    PerformanceLog::setEnabled(false); // drops the cached answer
    EXPECT_EQ(standIn.client().merge(repository, 7, true), Result::pending);
    EXPECT_EQ(standIn.client().merge(repository, 7, false), Result::pending);
    // Wait for the log to be written before the file is read and the variables are removed.
    PerformanceLog::waitUntilWritten();
    unsetenv("CORVANTA_PERFORMANCE_LOG");
    unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    // Drops the cached answer once more, so the tests that follow do not go on logging.
    PerformanceLog::setEnabled(false);

    auto log = testing::readFile(logFolder + "/messages.log");
    EXPECT_NE(log.find("note"), std::string::npos) << log;
    EXPECT_NE(log.find("Synchronous merge failed: Base branch was modified"), std::string::npos) << log;
    // The expected note contains "failed" once, so finding the word a second time would mean a
    // second note.
    EXPECT_EQ(log.find("failed", log.find("failed") + 1), std::string::npos) << log; // one note only
}

// When both attempts fail, one MergeError carries both reasons, the synchronous one first, each on
// a line of its own. If only the asynchronous attempt was made, its own exception type is kept.
TEST(GitHubMergeTests, bothFailuresAreNamedTogether) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer(view, "{}");
    standIn.answer(synchronous(),
                   answer("200 OK", R"({"merged":false,"message":"Base branch was modified"})"));
    standIn.answer(asynchronous(), answer("403 Forbidden", "{}"), 1,
                   "gh: Resource not accessible (HTTP 403)\n");
    try {
        standIn.client().merge(repository, 7, false);
        FAIL() << "expected MergeError";
    } catch (const GitHubClient::MergeError& error) {
        // The second reason is the text of the failed command: its shortened form in backquotes,
        // the exit status in brackets, then what gh wrote as its error.
        EXPECT_STREQ(error.what(),
                     "Synchronous merge failed: Base branch was modified\nAsynchronous merge failed: "
                     "`gh api repos/{owner}/{repo}/pulls/7/merge-async` failed (1): gh: Resource "
                     "not accessible (HTTP 403)\n");
    }

    // Offline both calls fail before running, and the view counts as unreadable.
    try {
        GhStandIn().client(false).merge("/", 7, false);
        FAIL() << "expected MergeError";
    } catch (const GitHubClient::MergeError& error) {
        auto text = std::string(error.what());
        // Only the beginning of the offline text is compared; whatever follows it is left open.
        EXPECT_TRUE(text.starts_with("Synchronous merge failed: gh api --method needs the network")) << text;
        EXPECT_NE(text.find("\nAsynchronous merge failed: gh api --method needs the network"),
                  std::string::npos);
    }
    // Without a synchronous attempt the asynchronous error is passed on as it is.
    EXPECT_THROW(GhStandIn().client(false).merge("/", 7, true), OfflineError);
}

// A cancellation has its own exception and is not taken for a failed merge, which would lead to
// the fallback or be folded into a MergeError.
TEST(GitHubMergeTests, cancellationIsNotAFailure) {
    std::stop_source stopped;
    stopped.request_stop();
    GhStandIn before;
    auto beforeRepository = before.repository();
    // The token is already stopped, so not even the settings lookup is started.
    EXPECT_THROW(before.client().merge(beforeRepository, 7, false, stopped.get_token()), CancellationError);
    EXPECT_TRUE(before.runs().empty());

    // Stopped during the synchronous attempt: no asynchronous attempt follows.
    GhStandIn standIn;
    auto repository = standIn.repository();
    auto started = standIn.scratch() / "merge-started";
    standIn.answer(view, "{}");
    // The held run shows through the file at started that it is under way; the stopper thread
    // below waits for that file.
    standIn.hold(synchronous(), started);
    // This answer would give a normal result, so a client that wrongly fell back would return
    // instead of throwing.
    standIn.answer(asynchronous(), answer("202 Accepted", R"({"status":"merged","details":{}})"));
    std::stop_source stop;
    std::jthread stopper([&] {
        // Polls up to 2000 times at 10 ms, about 20 seconds. The stop is requested even if the
        // file never appears, so the thread always comes to an end.
        for (int attempt = 0; attempt < 2000 && !std::filesystem::exists(started); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
    });
    EXPECT_THROW(standIn.client().merge(repository, 7, false, stop.get_token()), CancellationError);
    stopper.join();
    // The synchronous call is on record, which shows that the stop arrived during that attempt and
    // not before it.
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{view, synchronous()}));
}

// Each result survives the way to its raw value and back. Raw values are case-sensitive, so
// "Merged" is unknown and gives nullopt.
TEST(GitHubMergeTests, resultsHaveTheirRawValues) {
    for (auto result : {Result::pending, Result::merged, Result::enqueued})
        EXPECT_EQ(GitHubClient::mergeResultFromRawValue(GitHubClient::rawValue(result)), result);
    EXPECT_EQ(GitHubClient::rawValue(Result::enqueued), "enqueued");
    EXPECT_EQ(GitHubClient::mergeResultFromRawValue("Merged"), std::nullopt);
}

} // namespace
} // namespace corvanta
