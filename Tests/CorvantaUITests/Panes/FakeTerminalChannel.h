#pragma once

// Attach channels played by the test: each records the lines it was sent and whether it was stopped,
// and the test decides when it starts, what it delivers and what its diagnostics answer.

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Base64.h"
#include "CorvantaUI/Panes/TerminalChannel.h"

#include <memory>
#include <string>
#include <vector>

namespace corvanta::testing {

class FakeTerminalChannel : public TerminalChannel {
public:
    explicit FakeTerminalChannel(std::vector<std::string> command) : command(std::move(command)) {}

    void start(Stream given) override {
        stream = std::move(given);
        startCalled = true;
    }
    void send(const std::string& line) override { sent.push_back(line); }
    void isRunning(std::function<void(bool)> answer) override { answer(running); }
    void launchChainSnapshot(std::function<void(std::string)> answer) override { answer(chain); }
    void collectedErrorText(std::function<void(std::string)> answer) override { answer(errorText); }
    void stop() override {
        stopped = true;
        running = false;
    }

    // What the client does.
    void spawn(bool succeeds = true) {
        running = succeeds;
        stream.started(succeeds);
    }
    void frame(const std::string& bytes) {
        stream.event(QuoltTerminalEvent::frame(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    }
    void close(std::optional<std::string> reason) {
        stream.event(QuoltTerminalEvent::closed(std::move(reason)));
    }
    void end() {
        running = false;
        stream.ended();
    }

    // The sent lines of one command type, as JSON.
    std::vector<Json> sentOfType(const std::string& type) const {
        std::vector<Json> found;
        for (const auto& line : sent) {
            auto record = json::parse(line);
            if (record["type"] == type)
                found.push_back(record);
        }
        return found;
    }

    std::vector<std::string> command;
    Stream stream;
    bool startCalled = false;
    std::vector<std::string> sent;
    bool stopped = false;
    bool running = false;
    std::string chain = "1234 S 00:05 quolt";
    std::string errorText;
};

// Makes fake channels and keeps every one it made, in order.
struct FakeChannels {
    std::vector<std::shared_ptr<FakeTerminalChannel>> made;

    TerminalChannelFactory factory() {
        return [this](const std::vector<std::string>& command) {
            auto channel = std::make_shared<FakeTerminalChannel>(command);
            made.push_back(channel);
            return channel;
        };
    }
    FakeTerminalChannel& last() { return *made.back(); }
};

} // namespace corvanta::testing
