/*
 * Blocks until a pane's agent has one of the wanted statuses, the time runs out or the pane goes.
 * It looks once before setting anything up; after that a poll loop sleeps on an inotify descriptor
 * and on the output of a read-only tmux control client. Wake-ups only raise flags, and the next
 * pass finds the pane again, observes it and judges the facts. The client's output is also
 * searched for bracketed paste switches, which are stored as an option on the pane.
 */
#include "quolt/Commands.h"
#include "quolt/ControlMode.h"
#include "quolt/PaneObservation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fmt/format.h>
#include <iostream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta::quolt {

namespace {

// Pane output can be continuous; the status is worked out again at most this often because of it.
constexpr double outputRecheckSeconds = 0.1;

// Reads until a non-blocking descriptor is empty and drops the events: one new look covers any
// number of them. A blocking descriptor would hang here.
void drain(int fd) {
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// An agent usually asks for bracketed pastes while it starts, which is when the application waits
// for it: the wait notes the request for the attach stream, which cannot see it afterwards.
void noteBracketedPaste(const TmuxServer& server, const std::string& pane, std::string& lines,
                        std::optional<bool>& noted) {
    // Reads can cut the stream anywhere, so only text up to a line end is parsed; an unfinished
    // last line stays in `lines` for the next call.
    size_t start = 0, end;
    while ((end = lines.find('\n', start)) != std::string::npos) {
        auto output = controlOutput(std::string_view(lines).substr(start, end - start));
        start = end + 1;
        if (!output || output->pane != pane)
            continue;
        auto paste = bracketedPasteSwitch(decodeControlOutput(output->data));
        // `noted` is the last value sent, so a program repeating a switch costs no further tmux
        // command.
        if (paste && paste != noted) {
            noted = paste;
            server.run({"set-option", "-p", "-t", pane, "@quolt_bracketed_paste", *paste ? "1" : "0"});
        }
    }
    lines.erase(0, start);
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

} // namespace

int waitForAgent(const TmuxServer& server, const Words& words) {
    auto states = optionValues(words, "--until");
    auto timeoutText = optionValue(words, "--timeout");
    auto rest = positionals(words, {"--until", "--timeout"});
    if (rest.size() != 1 || states.empty())
        throw QuoltError("usage: quolt agent wait PANE --until STATUS [--until STATUS]... [--timeout MS]");
    for (const auto& state : states)
        if (!isAgentStatus(state))
            throw QuoltError("unknown agent status " + state + " (working, idle, done or blocked)");
    std::optional<double> deadline;
    if (timeoutText) {
        // `*end` must be the closing NUL, which refuses "500ms"; "1500" sets the deadline 1.5
        // seconds ahead.
        char* end = nullptr;
        long long milliseconds = std::strtoll(timeoutText->c_str(), &end, 10);
        if (timeoutText->empty() || *end != '\0' || milliseconds < 0)
            throw QuoltError("--timeout wants milliseconds, not " + *timeoutText);
        deadline = nowSeconds() + static_cast<double>(milliseconds) / 1000.0;
    }
    const std::string& pane = rest[0];
    PaneRow row = findPane(server, pane);
    // Also refreshes `facts`, from which the loop takes the time at which the judgement expires.
    auto reached = [&](const PaneRow& current, AgentFacts& facts) {
        facts = observeAgent(current, nowSeconds());
        auto status = judgeAgent(facts).status;
        return status && std::find(states.begin(), states.end(), *status) != states.end();
    };
    AgentFacts facts;
    if (reached(row, facts))
        return 0;

    // Woken by hook event files, by `agent set`, and by the pane's output; asleep otherwise.
    int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    constexpr uint32_t changes = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_ATTRIB;
    inotify_add_watch(watcher, server.stateDirectory().c_str(), changes);
    // The hook script makes the folder on its first event; it has to exist to be watched before that.
    mkdir(row.eventsDirectory.c_str(), 0755);
    // A folder that cannot be watched (another account's, say) is looked at once a second instead.
    bool eventsWatched = inotify_add_watch(watcher, row.eventsDirectory.c_str(), changes) >= 0;
    signal(SIGPIPE, SIG_IGN);
    std::string tmuxSession = server.check({"display-message", "-p", "-t", pane, "#{session_id}"});
    // A line end left here would become part of the target name given to attach-session.
    tmuxSession.erase(tmuxSession.find_last_not_of("\r\n") + 1);
    PipedChild control = spawnPiped(
        server.command({"-C", "attach-session", "-r", "-f", "ignore-size,read-only", "-t", tmuxSession}));

    std::string controlLines;
    std::optional<bool> bracketedPaste;
    double lastCheck = nowSeconds();
    bool outputSeen = false, changed = false, paneGone = false;
    int result = 1;
    while (true) {
        double now = nowSeconds();
        // File changes are looked at straight away, output at a limited rate: output seen 0.02 s
        // after the last look waits another 0.08 s.
        if (changed || (outputSeen && now - lastCheck >= outputRecheckSeconds) ||
            (!eventsWatched && now - lastCheck >= 1.0) ||
            (judgementExpiresAt(facts) && now >= *judgementExpiresAt(facts))) {
            try {
                row = findPane(server, pane);
            } catch (const QuoltError&) {
                // The error is raised after the loop, once the child has been ended and the
                // watcher closed.
                paneGone = true;
                break;
            }
            if (reached(row, facts)) {
                result = 0;
                break;
            }
            changed = outputSeen = false;
            lastCheck = nowSeconds();
            now = lastCheck;
        }
        // Tested after the look, so a status found in this same pass wins over the deadline.
        if (deadline && now >= *deadline)
            break;
        double wake = deadline.value_or(INFINITY);
        // The extra 0.05 s makes the wake-up land past the expiry, so the test above holds on the
        // next pass.
        if (auto expires = judgementExpiresAt(facts))
            wake = std::min(wake, *expires + 0.05);
        if (outputSeen)
            wake = std::min(wake, lastCheck + outputRecheckSeconds);
        if (!eventsWatched)
            wake = std::min(wake, lastCheck + 1.0);
        // Rounded up, since waking early would find nothing due and poll again; 0.0123 s becomes
        // 13 ms. -1 sleeps without limit.
        int timeout = std::isinf(wake) ? -1 : static_cast<int>(std::ceil(std::max(0.0, wake - now) * 1000));
        pollfd fds[2] = {{watcher, POLLIN, 0}, {control.output, POLLIN, 0}};
        if (poll(fds, control.output >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            drain(watcher);
            changed = true;
        }
        // A hang-up alone also leads to the read, whose 0 marks the client's end; ignored, it
        // would make poll return at once each time.
        if (control.output >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[65536];
            ssize_t got = read(control.output, buffer, sizeof buffer);
            if (got > 0) {
                outputSeen = true;
                controlLines.append(buffer, static_cast<size_t>(got));
                noteBracketedPaste(server, pane, controlLines, bracketedPaste);
            } else if (got == 0 || errno != EINTR) {
                // The control client ended: the pane's session has gone, or the server.
                close(control.output);
                // -1 takes the pipe out of poll, and `changed` makes the next pass check whether
                // the pane is still there.
                control.output = -1;
                changed = true;
            }
        }
    }
    endChild(control);
    close(watcher);
    if (paneGone)
        throw QuoltError(fmt::format("pane {} exited", pane));
    if (result != 0)
        std::cerr << fmt::format("quolt: pane {} did not report {} in time", pane, joined(states))
                  << std::endl;
    return result;
}

} // namespace corvanta::quolt
