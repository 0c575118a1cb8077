/*
 * Starts, closes, types into, waits on and attaches to sessions by running server commands. A
 * session's name is its workspace's label, so one name can match several rows: closing acts on
 * every match, while typing and waiting use the first. Starting a session also confirms its pane
 * in the shared set that the pane listing consults.
 */
#include "CorvantaData/Terminal/QuoltClient.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvanta {

namespace {

// Ten checks with a 300 ms pause after each wait about 3 seconds at most, plus the time the
// process queries take.
constexpr int handOverChecks = 10;
constexpr auto handOverPause = std::chrono::milliseconds(300);
constexpr std::size_t narratedCommandCharacters = 120;

// The root pane of a create answer; none when the answer does not name one.
std::optional<std::string> rootPane(const std::string& answer) {
    auto document = json::tryParse(answer);
    if (!document || !document->is_object())
        return std::nullopt;
    try {
        if (!json::has(*document, "result"))
            return std::nullopt;
        const Json& result = json::asObject(document->at("result"), "result");
        if (!json::has(result, "root_pane"))
            return std::nullopt;
        return json::requireString(json::asObject(result.at("root_pane"), "root_pane"), "pane_id");
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// Sleeps for `pause`; false when `stop` was requested first.
bool pauseUnlessStopped(std::chrono::milliseconds pause, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is constantly false and nothing notifies, so a spurious wake-up goes back to
    // waiting and only the time-out or a stop request ends it. The local mutex is there because
    // the wait needs a lock.
    never.wait_for(lock, stop, pause, [] { return false; });
    return !stop.stop_requested();
}

std::optional<SnapshotRow> firstRow(const std::vector<SnapshotRow>& rows, const std::string& sessionName) {
    auto found = std::find_if(rows.begin(), rows.end(),
                              [&](const auto& row) { return row.sessionName == sessionName; });
    if (found == rows.end())
        return std::nullopt;
    return *found;
}

} // namespace

// The order matters: the server must be up before the workspace is created, and the create answer
// supplies the pane in which the command is run.
void QuoltClient::newSession(const std::string& name, const std::string& directory,
                             const std::string& command, std::stop_token stop) const {
    ensureServer();
    progress(creatingWorkspaceText(name));
    auto created = quolt({"workspace", "create", "--cwd", directory, "--label", name, "--env",
                          "CORVANTA_SESSION=" + name, "--env", "INITIAL_DIR=" + directory, "--no-focus"},
                         false);
    auto paneID = rootPane(created.standardOutput);
    if (!paneID)
        throw CommandError("quolt workspace create " + name, std::move(created));

    progress(workspaceCreatedText(*paneID));
    progress(runningText(command));
    // Each agent gets a temporary directory of its own.
    quolt({"pane", "run", *paneID, "export TMPDIR=\"$(mktemp -d)\"; " + command}, false);

    progress(waitingForAgentText);
    for (int check = 0; check < handOverChecks; ++check) {
        if (!foreground(*paneID).shellInForeground)
            break;
        if (!pauseUnlessStopped(handOverPause, stop))
            break;
    }
    // Reached after a hand-over, after the last check and after a stop alike, so none of these is
    // an error. From here on the pane listing skips its process query while the server reports an
    // agent in this pane.
    confirmations->insert(*paneID);
}

// One failure does not keep the other matches open. With three matches of which the second fails,
// the first and third are closed and then the error is thrown in place of the count. No match
// returns 0.
int QuoltClient::killSession(const std::string& name) const {
    int closed = 0;
    std::exception_ptr firstError;
    for (const auto& row : snapshotRows()) {
        if (row.sessionName != name)
            continue;
        try {
            quolt({"workspace", "close", row.workspaceID}, false);
            ++closed;
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    return closed;
}

void QuoltClient::typeText(const std::string& text, const std::string& sessionName) const {
    auto row = firstRow(snapshotRows(), sessionName);
    // No command has run at this point, so the error carries a result built by hand with exit code
    // 1.
    if (!row)
        throw CommandError("quolt pane send-text", ProcessResult{1, "", "No session named " + sessionName});
    quolt({"pane", "send-text", row->paneID, text}, false);
}

bool QuoltClient::waitForAgent(const std::string& sessionName, std::int64_t timeoutMilliseconds,
                               std::stop_token stop) const {
    std::optional<SnapshotRow> row;
    try {
        row = firstRow(snapshotRows(), sessionName);
    } catch (const std::exception&) {
        return false;
    }
    if (!row)
        return false;
    // An empty starting state differs from all four activities, so each of them is passed as one
    // that ends the wait.
    return waitForAgentChange(row->paneID, std::nullopt, timeoutMilliseconds, std::move(stop));
}

std::vector<std::string> QuoltClient::attachCommand(const std::string& paneID) const {
    if (isInsideSandbox) {
        std::vector<std::string> words;
        for (const auto& [key, value] : environment())
            words.push_back(key + "=" + value);
        // Sorted before the command words are added, so the assignments get a stable order and
        // stay ahead of the program they apply to.
        std::sort(words.begin(), words.end());
        words.insert(words.end(), {"quolt", "terminal", "session", "control", paneID, "--takeover"});
        return words;
    }
    // This form is shell text rather than separate words, hence the quoting of the pane id; `exec`
    // replaces the shell with the client.
    auto payload =
        exportPrefix() + "exec quolt terminal session control " + shellQuoted(paneID) + " --takeover";
    return launcher.terminalServerCommand(payload, launcher.sharedWorkspace(), paneID, paneID);
}

std::string QuoltClient::creatingWorkspaceText(const std::string& name) {
    return "Creating the workspace `" + name + "`";
}

std::string QuoltClient::workspaceCreatedText(const std::string& paneID) {
    return "Workspace created; its pane is `" + paneID + "`";
}

std::string QuoltClient::runningText(const std::string& command) {
    // The boundaries serve as byte offsets, so a long command is cut between whole characters and
    // never inside a multi-byte one.
    auto boundaries = unicode::graphemeBoundaries(command);
    auto cut = boundaries.size() > narratedCommandCharacters ? boundaries[narratedCommandCharacters]
                                                             : command.size();
    return "Running `" + command.substr(0, cut) + "`";
}

} // namespace corvanta
