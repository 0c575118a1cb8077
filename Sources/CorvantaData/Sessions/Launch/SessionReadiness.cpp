/*
 * Judges a session by repeated readings of its terminal pane. One helper turns a pane listing into
 * found, absent or failed, and the closing, the wait after a launch and the survival watch each
 * weigh those three differently. Pauses go through a replaceable function that a stop request can
 * cut short.
 */
#include "CorvantaData/Sessions/Launch/SessionReadiness.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvanta {

namespace {

// The session's pane in one reading; none when the reading failed or has no such pane.
struct Reading {
    // Tells a listing without the pane from a listing that failed; pane is empty in both.
    bool succeeded = false;
    std::optional<QuoltPane> pane;
};

Reading read(const SessionReadiness& readiness, const std::string& sessionName) {
    Reading reading;
    try {
        for (auto& pane : readiness.panes()) {
            if (pane.sessionName == sessionName) {
                reading.pane = std::move(pane);
                break;
            }
        }
        reading.succeeded = true;
    } catch (const std::exception&) {
    }
    return reading;
}

} // namespace

// The predicate is always false, so only the timeout or a stop ends the wait, and a spurious wake
// does not.
bool SessionReadiness::pauseFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

void SessionReadiness::killSession(const std::string& sessionName, std::stop_token stop) const {
    try {
        if (closeSessions(sessionName) == 0)
            return;
    } catch (const std::exception&) {
    }
    // Reached after a close that threw as well. A failed reading also counts as no pane, so no
    // second close follows it.
    if (!read(*this, sessionName).pane)
        return;
    pause(secondClosePause, stop);
    try {
        closeSessions(sessionName);
    } catch (const std::exception&) {
    }
}

SessionReadiness::Outcome SessionReadiness::awaitReady(const std::string& sessionName,
                                                       std::stop_token stop) const {
    progress("Waiting for the agent's interface to come up");
    bool finishedBefore = false;
    // The first reading has no pause before it: 119 pauses of 500 ms make 59.5 seconds at most,
    // plus the readings themselves.
    for (int reading = 1; reading <= readinessReadings; ++reading) {
        if (reading > 1 && !pause(readinessPause, stop))
            return Outcome::undecided;
        auto found = read(*this, sessionName);
        if (!found.pane)
            return found.succeeded ? Outcome::paneGone : Outcome::undecided;
        const auto& pane = found.pane;
        if (pane->activity) {
            progress("The agent's interface is up");
            return Outcome::ready;
        }
        auto command = pane->foregroundCommand;
        // One finished reading may only show the shell before the agent has taken over, so two in
        // a row are needed.
        bool finishedTwice = pane->isFinished && finishedBefore;
        // A missing command is not foreign; a different one ends the wait at its first reading.
        bool foreign = command && *command != "claude" && *command != "codex";
        if (finishedTwice || foreign) {
            progress("The pane is running `" + command.value_or("nothing") + "`; nothing more to wait for");
            return pane->isFinished ? Outcome::shellBack : Outcome::undecided;
        }
        finishedBefore = pane->isFinished;
    }
    return Outcome::undecided;
}

// Four pauses of 350 ms give 1.4 seconds. A failed reading or a stop counts as still running.
bool SessionReadiness::isRunning(const std::string& sessionName, std::stop_token stop) const {
    for (int reading = 0; reading < survivalReadings; ++reading) {
        if (!pause(survivalPause, stop))
            return true;
        auto found = read(*this, sessionName);
        if (found.succeeded && (!found.pane || found.pane->isFinished))
            return false;
    }
    return true;
}

} // namespace corvanta
