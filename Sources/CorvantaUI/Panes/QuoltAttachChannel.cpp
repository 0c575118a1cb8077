/*
 * Runs a blocking terminal channel away from the main thread and posts its results back through
 * the application's event queue. The stream gets a thread of its own, which first tells whether
 * the spawn worked and then forwards events; the queries and the stop run on the service pool,
 * while a sent line is written on the caller's thread. Each job holds a reference to the shared
 * state, so the channel lives on until the last job is done.
 */
#include "CorvantaUI/Panes/QuoltAttachChannel.h"

#include "CorvantaData/Terminal/QuoltTerminalChannel.h"
#include "CorvantaUI/Kit/BackgroundCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <stop_token>
#include <thread>

namespace corvanta {

namespace {

// Runs `answer(value)` on the main thread.
template <class T> void answerOnMain(std::function<void(T)> answer, T value) {
    // Queued calls posted by one thread run in posting order, which keeps the spawn answer ahead
    // of the events.
    QMetaObject::invokeMethod(
        qApp, [answer = std::move(answer), value = std::move(value)]() mutable { answer(std::move(value)); },
        Qt::QueuedConnection);
}

} // namespace

// Held apart from the channel object because the reader and pool jobs may outlast it.
struct QuoltAttachChannel::State {
    QuoltTerminalChannel channel;
    std::jthread reader;

    State(std::vector<std::string> command, std::map<std::string, std::string> environment)
        : channel(std::move(command), std::move(environment)) {}
};

QuoltAttachChannel::QuoltAttachChannel(std::vector<std::string> command,
                                       std::map<std::string, std::string> environment)
    : state_(std::make_shared<State>(std::move(command), std::move(environment))) {}

QuoltAttachChannel::~QuoltAttachChannel() {
    // The reader owns a reference to the state; asking it to stop lets it end on its own thread.
    if (state_->reader.joinable()) {
        state_->reader.request_stop();
        // A jthread still attached joins in its destructor. The reader may hold the last reference
        // to the state, and would then be joining itself.
        state_->reader.detach();
    }
}

void QuoltAttachChannel::start(Stream stream) {
    auto state = state_;
    // Spawning and reading block: they run on a thread of their own, which ends with the stream.
    state->reader = std::jthread([state, stream = std::move(stream)](std::stop_token stop) mutable {
        std::optional<QuoltTerminalStream> events;
        // An exception leaving the thread function would end the program; a failed spawn shows as
        // empty events instead.
        try {
            events.emplace(state->channel.start());
        } catch (...) {
        }
        if (stop.stop_requested()) {
            return; // the pane let go of the channel while it started: nobody listens any more
        }
        answerOnMain(stream.started, events.has_value());
        if (!events) {
            return;
        }
        while (auto event = events->next(stop)) {
            answerOnMain(stream.event, std::move(*event));
        }
        // After a requested stop the owner has let go, so the end is not announced.
        if (!stop.stop_requested()) {
            QMetaObject::invokeMethod(qApp, std::move(stream.ended), Qt::QueuedConnection);
        }
    });
}

void QuoltAttachChannel::send(const std::string& line) {
    state_->channel.send(line);
}

void QuoltAttachChannel::isRunning(std::function<void(bool)> answer) {
    // Captures the state instead of this, so the query can finish after the channel object is
    // gone.
    serviceThreadPool().start([state = state_, answer = std::move(answer)]() mutable {
        answerOnMain(std::move(answer), state->channel.isRunning());
    });
}

void QuoltAttachChannel::launchChainSnapshot(std::function<void(std::string)> answer) {
    serviceThreadPool().start([state = state_, answer = std::move(answer)]() mutable {
        answerOnMain(std::move(answer), state->channel.launchChainSnapshot());
    });
}

void QuoltAttachChannel::collectedErrorText(std::function<void(std::string)> answer) {
    serviceThreadPool().start([state = state_, answer = std::move(answer)]() mutable {
        answerOnMain(std::move(answer), state->channel.collectedErrorText());
    });
}

void QuoltAttachChannel::stop() {
    serviceThreadPool().start([state = state_] { state->channel.stop(); });
}

TerminalChannelFactory QuoltAttachChannel::factory() {
    return [](const std::vector<std::string>& command) -> std::shared_ptr<TerminalChannel> {
        return std::make_shared<QuoltAttachChannel>(command, std::map<std::string, std::string>{});
    };
}

} // namespace corvanta
