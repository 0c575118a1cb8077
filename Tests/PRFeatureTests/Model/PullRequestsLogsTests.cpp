/*
 * Drives the copying of failing check logs from a tab model to the system clipboard, with gh
 * replaced by scripted answers. The copy tests script the rig before they build the tab, pass a
 * summary whose links name the runs, wait for the task, then read back the clipboard and, where it
 * matters, the reported messages. The clipboard is shared by the whole process, so text from an
 * earlier test stays there until something replaces it. Parsing run IDs out of links is checked on
 * its own, without a rig.
 */
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;

// The same words script an answer and appear in the expected call order, so the two can't drift
// apart.
std::vector<std::string> logFailed(std::int64_t run) {
    return {"run", "view", std::to_string(run), "--log-failed"};
}
// Second read for a run whose failed log could not be had: the order check expects it for run 5
// but not for 7 and 9.
std::vector<std::string> runJobs(std::int64_t run) {
    return {"run", "view", std::to_string(run), "--json", "url,jobs"};
}

// A failed job's log as gh prints it: job, tab, step, tab, time-stamped text.
std::string jobLog(const std::string& job, const std::string& text) {
    return job + "\tRun tests\t2025-01-01T00:00:00.0000000Z " + text + "\n";
}

PullRequestSummary failing(std::vector<std::string> links) {
    auto summary = listed(41);
    summary.checks = "FAILURE";
    summary.failingCheckLinks = std::move(links);
    return summary;
}

std::string runLink(const std::string& tail) {
    return "https://github.com/acme/widgets/actions/runs/" + tail;
}

std::string clipboardText() {
    return QGuiApplication::clipboard()->text().toStdString();
}

TEST(PullRequestsLogs, RunIDsComeFromTheDigitsAfterTheRunMarker) {
    struct Case {
        const char* name;
        std::vector<std::string> links;
        std::vector<std::int64_t> ids;
    };
    // 9223372036854775807 is the largest std::int64_t, so one more must give no ID, not a wrapped
    // or clamped one. Reading stops at the first character that is no ASCII digit, which is why
    // "5/actions/runs/9" gives 5 and the two UTF-8 bytes of an Arabic digit three give nothing.
    const std::vector<Case> cases{
        {"two jobs of one run", {runLink("123/job/1"), runLink("123/job/2")}, {123}},
        {"letter after the marker", {runLink("abc/job/1")}, {}},
        {"no marker", {"https://ci.example.com/build/77"}, {}},
        {"first occurrence of the marker", {runLink("5/actions/runs/9")}, {5}},
        {"link order, each once", {runLink("9"), runLink("5"), runLink("9/job/3")}, {9, 5}},
        {"largest integer", {runLink("9223372036854775807")}, {9223372036854775807}},
        {"overflow gives none", {runLink("9223372036854775808"), runLink("99999999999999999999/job")}, {}},
        {"sign is no digit", {runLink("-4"), runLink("+4")}, {}},
        {"nothing after the marker", {"https://github.com/acme/widgets/actions/runs/"}, {}},
        {"non-ASCII digits", {runLink("\xd9\xa3")}, {}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(PullRequestsModel::runIDs(each.links), each.ids) << each.name;
}

TEST(PullRequestsLogs, CopiesEveryLoadedRunInRunOrderAndCountsTheOneThatFailed) {
    Rig rig;
    // Run 5 has no log at all (both reads fail); runs 7 and 9 load.
    rig.gh.answer(logFailed(7), jobLog("build", "error: seven broke"));
    rig.gh.answer(logFailed(9), jobLog("lint", "error: nine broke"));
    auto model = rig.tab();
    QGuiApplication::clipboard()->setText("old");

    auto copied = await(model->copyFailingLogs(
        failing({runLink("5/job/1"), runLink("7/job/2"), runLink("7/job/3"), runLink("9/job/4")}),
        *QGuiApplication::clipboard()));

    EXPECT_TRUE(copied);
    auto text = clipboardText();
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(text.rfind("## Run 7\n", 0), 0u) << text;
    auto second = text.find("\n\n## Run 9\n");
    // Fatal on a miss, because the position is compared with another one below and npos would make
    // that meaningless.
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_NE(text.find("seven broke"), std::string::npos);
    EXPECT_GT(text.find("nine broke"), second);
    EXPECT_EQ(text.find("Run 5"), std::string::npos);
    // Four links name three distinct runs, 5, 7 and 9. Run 5 is counted although the text has no
    // section for it.
    EXPECT_EQ(rig.messages(),
              (std::vector<std::string>{"widgets: `feature`: Copied the failing logs of 3 runs from #41."}));
    // Run by run, one after the other, each run once.
    std::vector<std::vector<std::string>> runs;
    for (const auto& words : rig.ghRuns())
        if (words.size() > 1 && words[0] == "run")
            runs.push_back(words);
    EXPECT_EQ(runs,
              (std::vector<std::vector<std::string>>{logFailed(5), runJobs(5), logFailed(7), logFailed(9)}));
}

TEST(PullRequestsLogs, AFailedCopyReportsWhyAndLeavesTheClipboardEmpty) {
    struct Case {
        const char* name;
        std::vector<std::string> links;
        std::function<void(GhStandIn&)> prepare;
        std::string message;
        // False where the message goes on with the text of the failed read; then only its
        // beginning is compared.
        bool exact;
    };
    const std::vector<Case> cases{
        {"no Actions run",
         {"https://ci.example.com/build/77"},
         [](GhStandIn&) {},
         "widgets: `feature`: None of #41's failing checks is an Actions run; open them instead.",
         true},
        {"no log yet",
         {runLink("8")},
         [](GhStandIn& gh) {
             // The log read stays unanswered and fails, while the job list can be read and is
             // empty. That pair means "not yet" instead of a read error.
             gh.answer(runJobs(8), R"({"url":"https://github.com/acme/widgets/actions/runs/8","jobs":[]})");
         },
         "widgets: `feature`: Nothing to copy from #41 yet: no job in this run has failed yet, so there is "
         "nothing to copy.",
         true},
        {"reads fail",
         {runLink("8")},
         [](GhStandIn&) {},
         "widgets: `feature`: Could not read #41's failing logs: ",
         false},
    };
    for (const auto& each : cases) {
        // A rig for each case, so that the single message counted below belongs to this case.
        Rig rig;
        each.prepare(rig.gh);
        auto model = rig.tab();
        QGuiApplication::clipboard()->setText("old");

        auto copied = await(model->copyFailingLogs(failing(each.links), *QGuiApplication::clipboard()));

        EXPECT_FALSE(copied) << each.name;
        // The old text must be gone too, or a paste after a failed copy would pass it off as the
        // log.
        EXPECT_EQ(clipboardText(), "") << each.name;
        ASSERT_EQ(rig.messages().size(), 1u) << each.name;
        auto message = rig.messages().front();
        if (each.exact)
            EXPECT_EQ(message, each.message) << each.name;
        else
            EXPECT_EQ(message.rfind(each.message, 0), 0u) << each.name << ": " << message;
        EXPECT_TRUE(rig.errors.entries().front().isError) << each.name;
    }
}

TEST(PullRequestsLogs, AHugeLogWithBrokenBytesIsCutAndMadeValidBeforeTheClipboard) {
    Rig rig;
    std::string log;
    // Each line has over 100 bytes, so 40000 of them exceed four million. The bytes ff and fe
    // occur nowhere in valid UTF-8.
    for (int line = 0; line < 40000; ++line)
        log += jobLog("build", "line " + std::to_string(line) + " \xff\xfe broken " + std::string(40, 'x'));
    rig.gh.answer(logFailed(3), log);
    auto model = rig.tab();

    ASSERT_TRUE(await(model->copyFailingLogs(failing({runLink("3")}), *QGuiApplication::clipboard())));

    auto copied = QGuiApplication::clipboard()->text();
    // Measured on the text that reached the clipboard, because U+FFFD takes three bytes where the
    // broken byte took one.
    EXPECT_LE(copied.toUtf8().size(), static_cast<qsizetype>(PullRequestsModel::runLogByteLimit));
    EXPECT_TRUE(copied.contains(QChar(0xFFFD)));
    EXPECT_TRUE(copied.startsWith("## Run 3\n"));
}

} // namespace
} // namespace corvanta::testing
