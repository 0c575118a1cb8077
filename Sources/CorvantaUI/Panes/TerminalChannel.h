#pragma once

// An agent pane's view of its terminal-server attach channel. Everything here is called and answers on
// the main thread; the channel does its waiting elsewhere, one operation at a time.

#include "CorvantaDomain/Terminal/QuoltTerminalEvent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta {

class TerminalChannel {
public:
    struct Stream {
        // Once, first: whether the client could be spawned. When it could not, nothing else follows.
        std::function<void(bool spawned)> started;
        // One call per record the client sent, in order.
        std::function<void(QuoltTerminalEvent)> event;
        // Once, when the client's output has closed.
        std::function<void()> ended;
    };

    virtual ~TerminalChannel() = default;

    // Spawns the attach client and delivers its stream to `stream`.
    virtual void start(Stream stream) = 0;
    // Writes one command line (a line feed is added) to the client at once; a dead client takes nothing.
    virtual void send(const std::string& line) = 0;
    virtual void isRunning(std::function<void(bool)> answer) = 0;
    // A one-line account of the client's process chain; "no client process" when none was spawned.
    virtual void launchChainSnapshot(std::function<void(std::string)> answer) = 0;
    // What the client wrote to its standard error, trimmed; empty when none. Answers once it has ended.
    virtual void collectedErrorText(std::function<void(std::string)> answer) = 0;
    // Closes the client's input and asks it to end; its stream then ends when its output closes.
    virtual void stop() = 0;
};

// Makes a channel for the words of an attach command; nothing runs until `start`.
using TerminalChannelFactory =
    std::function<std::shared_ptr<TerminalChannel>(const std::vector<std::string>& command)>;

} // namespace corvanta
