#pragma once

#include "CorvantaData/Terminal/QuoltTerminalStream.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvanta {

// One attach of an agent pane: runs the client's attach command (`QuoltClient::attachCommand`) as a
// child with pipes both ways and speaks the pane stream's JSON lines over them. One channel per
// attach; a reattach makes a new one. Its operations may be called from any thread.
//
// The child's standard error is read as it comes (a child that writes much there never stalls the
// pane) and kept for `collectedErrorText()`. Writing to a child that has gone does nothing: it never
// raises SIGPIPE in the application.
class QuoltTerminalChannel {
public:
    // `command` is the words after "/usr/bin/env"; `environment` is laid over the scrubbed one.
    QuoltTerminalChannel(std::vector<std::string> command, std::map<std::string, std::string> environment);
    // Stops the child when it still runs and ends the reading.
    ~QuoltTerminalChannel();
    QuoltTerminalChannel(const QuoltTerminalChannel&) = delete;
    QuoltTerminalChannel& operator=(const QuoltTerminalChannel&) = delete;

    // Starts the child and gives its stream of events. Throws std::system_error when it cannot be
    // started, and std::logic_error when the channel was started before.
    QuoltTerminalStream start();
    // Writes one record line (a line feed is added). Never fails.
    void send(const std::string& line);
    // Whether the child exists and still runs.
    bool isRunning();
    // One line describing the attach process, its descendants and every server process, for a pane
    // that stays blank: "no client process" without a child.
    std::string launchChainSnapshot();
    // Closes the child's input and asks it to terminate (killed a second later if it does not).
    void stop();
    // What the child wrote to standard error, trimmed; waits until it has closed that stream. Empty
    // when the child never started.
    std::string collectedErrorText();

    // The child's process ID while the channel holds it.
    std::optional<pid_t> process();
    // Whether a start succeeded; never reset.
    bool spawned();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace corvanta
