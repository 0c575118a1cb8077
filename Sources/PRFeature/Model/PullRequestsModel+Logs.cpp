/*
 * Turns the links of failing checks into run IDs, fetches the logs of those runs and puts the
 * joined text on the clipboard; it also copies a pull request's unresolved conversations.
 * copyFailingLogs rests on failingLogs, which in turn rests on runIDs, and it words a different
 * message for no run, no log yet and a failed read. Both copy methods clear the clipboard before
 * they read anything, so a failed copy does not leave older text there to be pasted by mistake.
 */
#include "CorvantaData/Automation/CheckLog.h"
#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <exception>
#include <limits>

namespace corvanta {

namespace {

constexpr std::string_view runMarker = "/actions/runs/";

// The decimal number the text starts with; none without a digit or when it does not fit.
std::optional<std::int64_t> leadingNumber(std::string_view text) {
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (char character : text) {
        if (character < '0' || character > '9')
            break;
        auto digit = character - '0';
        // Tested before multiplying, because signed overflow is undefined. The largest value is
        // 9223372036854775807: after 922337203685477580, a digit 7 gives the limit
        // 922337203685477580 and passes, while a digit 8 gives 922337203685477579 and the result
        // is none.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

} // namespace

// A link containing "/actions/runs/42/job/7" gives 42, as reading stops at the first character
// that is not a digit. Links without the marker or without a fitting number are skipped. Several
// jobs of one run give its ID once, and the IDs keep the order in which they first appear.
std::vector<std::int64_t> PullRequestsModel::runIDs(const std::vector<std::string>& inLinks) {
    std::vector<std::int64_t> ids;
    for (const auto& link : inLinks) {
        auto marker = link.find(runMarker);
        if (marker == std::string::npos)
            continue;
        auto id = leadingNumber(std::string_view(link).substr(marker + runMarker.size()));
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end())
            ids.push_back(*id);
    }
    return ids;
}

// One unreadable run does not spoil the rest: its exception is only remembered, and it is thrown
// only if no run gave a section.
QCoro::Task<std::string> PullRequestsModel::failingLogs(PullRequestSummary summary) {
    auto self = shared_from_this();
    std::vector<std::string> sections;
    std::exception_ptr firstFailure;
    for (auto runID : runIDs(summary.failingCheckLinks)) {
        try {
            auto reading = self->operations_.fetchFailedRunLog(runID);
            auto log = co_await reading;
            sections.push_back(CheckLog::format(log, "Run " + std::to_string(runID), runLogByteLimit));
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (sections.empty()) {
        if (firstFailure)
            std::rethrow_exception(firstFailure);
        // Reached when the links name no run, so there is no earlier exception to pass on. The
        // method therefore never returns normally without at least one section.
        throw GitHubClient::RunLogsUnavailable(0, {});
    }
    std::string text;
    for (std::size_t index = 0; index < sections.size(); ++index)
        text.append(index > 0 ? "\n\n" : "").append(sections[index]);
    co_return text;
}

QCoro::Task<bool> PullRequestsModel::copyFailingLogs(PullRequestSummary summary, QClipboard& pasteboard) {
    auto self = shared_from_this();
    pasteboard.clear();
    auto number = std::to_string(summary.number);
    auto& log = self->environment_.log();
    auto runs = runIDs(summary.failingCheckLinks);
    // Tested before failingLogs is called, which would otherwise answer this case with
    // RunLogsUnavailable and lead to the "yet" message below.
    if (runs.empty()) {
        log.report("None of #" + number + "'s failing checks is an Actions run; open them instead.",
                   self->repository_.name, self->listedBranch());
        co_return false;
    }
    std::string text;
    try {
        // failingLogs rethrows the original exception, so its type picks the handler:
        // RunLogsUnavailable means there is nothing to copy yet, and anything else is reported as
        // a failed read.
        auto reading = self->failingLogs(summary);
        text = co_await reading;
    } catch (const GitHubClient::RunLogsUnavailable& unavailable) {
        log.report("Nothing to copy from #" + number + " yet: " + unavailable.errorDescription(),
                   self->repository_.name, self->listedBranch());
        co_return false;
    } catch (...) {
        log.report("Could not read #" + number +
                       "'s failing logs: " + errorDescription(std::current_exception()),
                   self->repository_.name, self->listedBranch());
        co_return false;
    }
    // Logs may hold any bytes: invalid UTF-8 becomes the replacement character here.
    pasteboard.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    log.note("Copied the failing logs of " + std::to_string(runs.size()) + " runs from #" + number + ".",
             self->repository_.name, self->listedBranch());
    co_return true;
}

QCoro::Task<> PullRequestsModel::copyUnresolvedComments(PullRequestSummary summary) {
    auto self = shared_from_this();
    auto* pasteboard = QGuiApplication::clipboard();
    pasteboard->clear();
    // Has to finish before localReview is asked below, so that a review it restores is included in
    // the copy.
    auto restoring = self->restoreLocalReview(summary);
    co_await restoring;
    auto fetching = self->operations_.fetchThreads(summary.number);
    auto threads = co_await fetching;
    if (auto local = self->localReview(summary))
        threads.insert(threads.end(), local->review.threads.begin(), local->review.threads.end());
    // Filtered after the local threads were appended, so resolved ones are dropped from both
    // sources alike.
    std::vector<ReviewThread> unresolved;
    std::copy_if(threads.begin(), threads.end(), std::back_inserter(unresolved),
                 [](const ReviewThread& thread) { return !thread.isResolved; });
    copyToPasteboard(QString::fromStdString(ReviewThread::digest(unresolved)));
    self->environment_.log().note("copied " + std::to_string(unresolved.size()) +
                                      " unresolved conversations from `#" + std::to_string(summary.number) +
                                      "`",
                                  self->repository_.name, self->listedBranch());
}

} // namespace corvanta
