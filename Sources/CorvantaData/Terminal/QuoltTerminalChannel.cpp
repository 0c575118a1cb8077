#include "CorvantaData/Terminal/QuoltTerminalChannel.h"

#include <stdexcept>

namespace corvanta {

struct QuoltTerminalChannel::State {
    std::vector<std::string> command;
    std::map<std::string, std::string> environment;
};

QuoltTerminalChannel::QuoltTerminalChannel(std::vector<std::string> command,
                                           std::map<std::string, std::string> environment)
    : state_(std::make_shared<State>(State{std::move(command), std::move(environment)})) {}

QuoltTerminalChannel::~QuoltTerminalChannel() = default;

QuoltTerminalStream QuoltTerminalChannel::start() {
    throw std::logic_error("not yet");
}

void QuoltTerminalChannel::send(const std::string&) {}

bool QuoltTerminalChannel::isRunning() {
    return false;
}

std::string QuoltTerminalChannel::launchChainSnapshot() {
    return "no client process";
}

void QuoltTerminalChannel::stop() {}

std::string QuoltTerminalChannel::collectedErrorText() {
    return {};
}

std::optional<pid_t> QuoltTerminalChannel::process() {
    return std::nullopt;
}

bool QuoltTerminalChannel::spawned() {
    return false;
}

} // namespace corvanta
