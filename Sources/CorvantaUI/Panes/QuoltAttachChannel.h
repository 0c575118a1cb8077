#pragma once

// The attach channel of an agent pane over the terminal-server client's `QuoltTerminalChannel`: its
// blocking operations run off the main thread, and their answers and the pane stream's events come
// back to the main thread, in order.

#include "CorvantaUI/Panes/TerminalChannel.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvanta {

class QuoltAttachChannel : public TerminalChannel, public std::enable_shared_from_this<QuoltAttachChannel> {
public:
    QuoltAttachChannel(std::vector<std::string> command, std::map<std::string, std::string> environment);
    ~QuoltAttachChannel() override;

    void start(Stream stream) override;
    void send(const std::string& line) override;
    void isRunning(std::function<void(bool)> answer) override;
    void launchChainSnapshot(std::function<void(std::string)> answer) override;
    void collectedErrorText(std::function<void(std::string)> answer) override;
    void stop() override;

    // Channels for the attach commands of agent panes, with no extra environment.
    static TerminalChannelFactory factory();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace corvanta
