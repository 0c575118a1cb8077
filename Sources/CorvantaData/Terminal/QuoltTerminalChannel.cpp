/*
 * Runs one attach command as a child process, writes input lines to it and turns its output lines
 * into terminal events. Starting makes the pipes and the child, then a pump thread polls output,
 * errors, a wake-up event and the child's end, and pushes parsed events into the buffer behind the
 * returned stream. Channel and pump share one State, with one mutex for the child and flags and
 * another for the input. Stopping asks the child to terminate; the pump reaps it, even after the
 * channel is destroyed.
 */
#include "CorvantaData/Terminal/QuoltTerminalChannel.h"

#include "CorvantaData/Processes/ChildProcess.h"
#include "CorvantaData/Processes/ProcessEnvironment.h"
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Terminal/QuoltTerminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace corvanta {

namespace {

// The most one read takes; longer lines are pieced together across reads.
constexpr std::size_t readChunk = 64 * 1024;

// Resetting to -1 makes a second call do nothing, so it cannot close a number the system has since
// given to another file.
void closeDescriptor(int& descriptor) {
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

// Owns both ends until takeRead or takeWrite hands one out; what remains closes with the Pipe,
// also on an exception. Close-on-exec keeps unrelated children from inheriting an end and holding
// back the end of file.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "Could not make a pipe for the attach");
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        closeDescriptor(read);
        closeDescriptor(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int takeRead() { return std::exchange(read, -1); }
    int takeWrite() { return std::exchange(write, -1); }
};

std::vector<std::string> entries(const ProcessEnvironment::Variables& variables) {
    std::vector<std::string> result;
    result.reserve(variables.size());
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// Writes all of `bytes`, giving up at the first error. SIGPIPE stays blocked in this thread while
// it writes, and one that this write raised is taken back, so a child that has gone can never kill
// the application, whatever the process's own SIGPIPE disposition.
void writeWithoutBrokenPipe(int descriptor, std::string_view bytes) {
    sigset_t brokenPipe, previous, pending;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigemptyset(&pending);
    // A SIGPIPE already pending before the write is not this function's, so it is noted here and
    // left in place below.
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
    bool broken = false;
    while (!bytes.empty()) {
        ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            broken = errno == EPIPE;
            break;
        }
        // A short write goes round again with the rest: 60 of 100 bytes written leaves 40.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // The zero time-out takes the pending signal without sleeping. This has to come before the old
    // mask returns, or the signal would be delivered at that moment.
    if (broken && !wasPending) {
        timespec immediately{};
        while (sigtimedwait(&brokenPipe, nullptr, &immediately) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Runs a diagnostic tool directly, with the application's own environment and standard error to the
// null device, and gives the non-empty lines of its output; none when it cannot run or its output
// is not UTF-8.
std::vector<std::string> outputLines(const std::vector<std::string>& arguments) {
    try {
        Pipe output;
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return {};
        ChildProcess child(arguments, std::nullopt, entries(ProcessEnvironment::current()));
        try {
            child.start(output.write, null);
        } catch (...) {
            close(null);
            throw;
        }
        close(null);
        // While this process keeps a write end open, the loop below would never see the end of the
        // output.
        closeDescriptor(output.write);
        std::string text;
        std::array<char, readChunk> chunk{};
        for (;;) {
            ssize_t got = read(output.read, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(chunk.data(), static_cast<std::size_t>(got));
        }
        // Waited for after the output is drained, since a child blocked on a full pipe could not
        // end.
        child.waitForEnd();
        if (!utf8::isValid(text))
            return {};
        std::vector<std::string> lines;
        for (auto line : characters::split(text, "\n"))
            if (!line.empty())
                lines.emplace_back(line);
        return lines;
    } catch (const std::exception&) {
        return {};
    }
}

// Gives the list form that ps takes after -p, such as "100,101,102".
std::string joinedIDs(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids)
        text += (text.empty() ? "" : ",") + id;
    return text;
}

} // namespace

// Shared by the channel and its pump thread, which may outlive the channel for as long as it takes
// to reap a child that was told to stop.
struct QuoltTerminalChannel::State {
    std::vector<std::string> command;
    std::map<std::string, std::string> environment;

    std::mutex mutex; // everything below but `inputMutex`'s descriptor
    std::condition_variable changed;
    std::unique_ptr<ChildProcess> child;
    bool held = false; // the channel still holds the child (`process`)
    bool spawned = false;
    bool closing = false; // the channel is gone: the pump only reaps
    int outputRead = -1;
    int errorRead = -1;
    // An eventfd that interrupts the pump's poll; -1 before the start and again once the pump
    // thread has closed it.
    int wake = -1;
    std::string errors;
    // Also set when the pump quits, which releases a waiting collectedErrorText.
    bool errorsEnded = false;
    std::shared_ptr<QuoltTerminalStream::Buffer> buffer;
    std::thread pump;

    std::mutex inputMutex; // one writer at a time, and no close under a writer
    int inputWrite = -1;

    // Called with `mutex` held, so the pump thread cannot close the descriptor between the check
    // and the write.
    void ring() const {
        if (wake >= 0)
            eventfd_write(wake, 1);
    }
    void runPump();
};

// Each round builds the watch list under the lock, polls without it so other threads can get in,
// then serves what is ready.
void QuoltTerminalChannel::State::runPump() {
    std::string line; // the line not yet ended; only this thread touches it
    bool outputOpen = true;
    std::array<char, readChunk> chunk{};
    for (;;) {
        std::vector<pollfd> watched{{wake, POLLIN, 0}};
        // -1 lets poll sleep without limit; while the child lives, its kill deadline replaces
        // this.
        int timeout = -1;
        {
            std::lock_guard lock(mutex);
            // Reaping is tried before killing, so no kill is attempted on a child found ended,
            // whose process number may be in use again.
            bool childEnded = !child || child->reapIfEnded();
            if (!childEnded)
                child->killIfDue();
            bool reading = outputOpen && !buffer->cancelled;
            // A child that ended by itself may leave output in the pipes, so the loop goes on
            // until both are finished. When the channel is closing, that remainder is dropped.
            if (childEnded && (closing || (!reading && errorsEnded)))
                break;
            if (reading)
                watched.push_back({outputRead, POLLIN, 0});
            if (!errorsEnded)
                watched.push_back({errorRead, POLLIN, 0});
            if (!childEnded) {
                // No branch below handles this entry; it wakes the poll so that the next round can
                // reap the child.
                watched.push_back({child->endDescriptor(), POLLIN, 0});
                timeout = child->millisecondsUntilKill();
            }
        }
        if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR)
            break;
        for (const auto& entry : watched) {
            if (entry.revents == 0)
                continue;
            if (entry.fd == wake) {
                eventfd_t ignored;
                // Reading resets the counter, so several rings count as one and the next poll does
                // not return at once.
                eventfd_read(wake, &ignored);
            } else if (entry.fd == outputRead) {
                ssize_t got = read(outputRead, chunk.data(), chunk.size());
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (got <= 0) {
                    outputOpen = false;
                    buffer->end();
                    continue;
                }
                std::string_view data(chunk.data(), static_cast<std::size_t>(got));
                // Chunks "ab" and "c\nde" show the carry-over: the first leaves "ab" in `line`,
                // the second completes and parses "abc", then leaves "de".
                for (std::size_t newline; (newline = data.find('\n')) != std::string_view::npos;) {
                    // A line whole within the chunk is read where it lies.
                    std::string_view whole = data.substr(0, newline);
                    if (!line.empty()) {
                        line.append(whole);
                        whole = line;
                    }
                    auto event = QuoltTerminal::parse(whole);
                    // Cleared after parsing, because `whole` may be a view of `line`.
                    line.clear();
                    data.remove_prefix(newline + 1);
                    if (event)
                        buffer->push(std::move(*event));
                }
                line.append(data);
            } else if (entry.fd == errorRead) {
                ssize_t got = read(errorRead, chunk.data(), chunk.size());
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                // Another thread may be reading `errors` or waiting for its end in
                // collectedErrorText.
                std::lock_guard lock(mutex);
                if (got > 0)
                    errors.append(chunk.data(), static_cast<std::size_t>(got));
                else
                    errorsEnded = true;
                changed.notify_all();
            }
        }
    }
    // A consumer still waiting learns that nothing more comes.
    buffer->end();
    // A failed poll leads here too, so nobody is left waiting for the errors to end.
    std::lock_guard lock(mutex);
    errorsEnded = true;
    changed.notify_all();
}

QuoltTerminalChannel::QuoltTerminalChannel(std::vector<std::string> command,
                                           std::map<std::string, std::string> environment)
    : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->environment = std::move(environment);
}

QuoltTerminalChannel::~QuoltTerminalChannel() {
    stop();
    std::thread pump;
    {
        std::lock_guard lock(state_->mutex);
        // Set after stop has asked the child to terminate; from here the pump may leave with
        // output unread.
        state_->closing = true;
        state_->ring();
        // Taken out of State because the pump may hold the last reference to it, and destroying a
        // std::thread that is still joinable terminates the application.
        pump = std::move(state_->pump);
    }
    // The pump keeps the state alive and ends once the stopped child is reaped (a second at most).
    if (pump.joinable())
        pump.detach();
}

QuoltTerminalStream QuoltTerminalChannel::start() {
    auto& state = *state_;
    std::lock_guard lock(state.mutex);
    // `spawned` is not reset when the child ends or is stopped, so a used channel cannot be
    // started again.
    if (state.spawned || state.child)
        throw std::logic_error("An attach channel is started only once");

    Pipe input, output, errors;
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        throw std::system_error(errno, std::generic_category(), "Could not watch the attach process");
    // env looks up the command's first word on the PATH.
    std::vector<std::string> arguments{"/usr/bin/env"};
    arguments.insert(arguments.end(), state.command.begin(), state.command.end());
    auto child = std::make_unique<ChildProcess>(std::move(arguments), std::nullopt,
                                                entries(ProcessEnvironment::scrubbed(state.environment)));
    try {
        // On failure the Pipes close their own ends, but the eventfd has no owner yet and is
        // closed by hand.
        child->start(output.write, errors.write, input.read);
    } catch (...) {
        close(wake);
        throw;
    }
    state.child = std::move(child);
    state.held = true;
    state.spawned = true;
    state.wake = wake;
    // This side's ends move into State. The child's ends stay in the Pipes and close on return, so
    // the pump can see the end of file once the child's side is closed.
    state.outputRead = output.takeRead();
    state.errorRead = errors.takeRead();
    {
        // Both locks are held here, `mutex` first; stop takes them one after the other.
        std::lock_guard inputLock(state.inputMutex);
        state.inputWrite = input.takeWrite();
    }
    state.buffer = std::make_shared<QuoltTerminalStream::Buffer>();
    // State owns the buffer, so a strong reference back would keep both alive for good. The ring
    // makes the pump look at `cancelled` again and stop reading output.
    state.buffer->onCancel = [weak = std::weak_ptr<State>(state_)] {
        if (auto owner = weak.lock()) {
            std::lock_guard lock(owner->mutex);
            owner->ring();
        }
    };
    // The thread's own reference to State lets the pump outlive the channel.
    state.pump = std::thread([shared = state_] {
        shared->runPump();
        // Closed and set to -1 under the lock, so a later ring finds no descriptor instead of
        // writing to a reused number.
        std::lock_guard lock(shared->mutex);
        closeDescriptor(shared->outputRead);
        closeDescriptor(shared->errorRead);
        closeDescriptor(shared->wake);
    });
    return QuoltTerminalStream(state.buffer);
}

// The lock is held for the whole write, so lines from several threads do not mix. Before the start
// and after stop the line is dropped without an error.
void QuoltTerminalChannel::send(const std::string& line) {
    std::lock_guard lock(state_->inputMutex);
    if (state_->inputWrite >= 0)
        writeWithoutBrokenPipe(state_->inputWrite, line + "\n");
}

// Answers false as soon as stop has run, even while the child is still ending. May itself reap the
// child, under the lock the pump uses for the same step.
bool QuoltTerminalChannel::isRunning() {
    std::lock_guard lock(state_->mutex);
    return state_->held && state_->child && !state_->child->reapIfEnded();
}

// None after stop, although the pump may still be waiting to reap the child.
std::optional<pid_t> QuoltTerminalChannel::process() {
    std::lock_guard lock(state_->mutex);
    if (!state_->held || !state_->child)
        return std::nullopt;
    return state_->child->pid();
}

bool QuoltTerminalChannel::spawned() {
    std::lock_guard lock(state_->mutex);
    return state_->spawned;
}

// A second call, such as the destructor's after an explicit stop, finds `held` false and the input
// already closed.
void QuoltTerminalChannel::stop() {
    {
        std::lock_guard lock(state_->mutex);
        // Terminated before the input closes: a write blocked on a full pipe ends with the child.
        if (state_->held && state_->child)
            state_->child->terminate();
        state_->held = false;
        // Wakes a sleeping poll so that the pump takes up the child's new kill deadline.
        state_->ring();
    }
    std::lock_guard inputLock(state_->inputMutex);
    closeDescriptor(state_->inputWrite);
}

// Blocks until standard error ends or the pump quits, so on a running child it can wait as long as
// the child does. The wait gives up the mutex, which lets the pump append.
std::string QuoltTerminalChannel::collectedErrorText() {
    std::unique_lock lock(state_->mutex);
    if (!state_->spawned)
        return {};
    state_->changed.wait(lock, [&] { return state_->errorsEnded; });
    if (!utf8::isValid(state_->errors))
        return {};
    return std::string(characters::trimmingSpacesAndNewlines(state_->errors));
}

std::string QuoltTerminalChannel::launchChainSnapshot() {
    auto pid = process();
    if (!pid)
        return "no client process";
    std::vector<std::string> ids{std::to_string(*pid)};
    std::vector<std::string> level = ids;
    // Goes down three generations at most, one pgrep call for each parent. If 100 started 101 and
    // 101 started 102, the levels are 101, then 102, then empty, and `ids` holds all three.
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<std::string> found;
        for (const auto& parent : level)
            for (auto& id : outputLines({"/usr/bin/pgrep", "-P", parent}))
                found.push_back(std::move(id));
        ids.insert(ids.end(), found.begin(), found.end());
        level = std::move(found);
    }
    // Adds quolt processes outside this tree, such as a detached server, and skips those already
    // listed.
    for (auto& id : outputLines({"/usr/bin/pgrep", "-x", "quolt"}))
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(std::move(id));
    std::string description;
    // The "=" after each column name leaves out the heading, so the lines are processes alone,
    // joined with " | ".
    for (const auto& line :
         outputLines({"/bin/ps", "-o", "pid=,stat=,etime=,ucomm=", "-p", joinedIDs(ids)})) {
        if (!description.empty())
            description += " | ";
        description += characters::trimmingSpacesAndTabs(line);
    }
    return description;
}

} // namespace corvanta
