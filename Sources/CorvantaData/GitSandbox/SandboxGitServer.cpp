/*
 * Runs git through one long-lived child process, exchanging frames of text fields with it over
 * pipes. A request goes from run() or a scratch method to ask(), which gets a connection,
 * registers a fresh id, sends the frame and sleeps until an answer, the connection's end, a
 * cancellation or the deadline. A detached thread per connection reads the answers and files them
 * by id. connection() starts the child when it is first needed and replaces one that is dead.
 * `mutex_` may be held while a connection's `mutex` is taken, whereas a connection's `mutex` and
 * `inputMutex` are not held together.
 */
#include "CorvantaData/GitSandbox/SandboxGitServer.h"

#include "CorvantaData/Processes/ChildProcess.h"
#include "CorvantaData/Processes/ProcessEnvironment.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDomain/Kit/CancellationError.h"
#include "CorvantaDomain/Kit/FieldFrames.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace corvanta {

namespace {

using Clock = std::chrono::steady_clock;

// The server keeps at most 128 MiB of a git's output and 16 MiB of its errors; an answer past that
// and its framing is not one.
constexpr std::size_t outputLimitMiB = 128;
// 128 + 16 + 1 = 145 MiB; shifting by 20 turns that into 152043520 bytes. The extra one leaves
// room for the framing and the short fields.
constexpr std::size_t maximumAnswer = (outputLimitMiB + 16 + 1) << 20;
// How long the server may be silent while runs wait for it before it is asked whether it still
// answers; one that does not answer within the grace has stopped.
constexpr std::chrono::milliseconds silenceBeforeAsking = std::chrono::seconds(2);
// What is kept of the server's own error output, for the message of a failed start.
constexpr std::size_t keptErrorText = 4096;

// Takes the variable itself and sets it to -1, so closing it a second time does nothing and cannot
// hit a descriptor number that was reused since.
void closeDescriptor(int& descriptor) {
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

// How the user knows the server: git for the agents' folder, run in their sandbox.
constexpr const char* serverName = "Git for the shared workspace (run in the agents' sandbox)";

using ServerFailure = SandboxGitServer::Failure;

// The caller's words bring their own closing full stop, unlike those given to serverEnded.
ServerFailure serverError(const std::string& what) {
    return ServerFailure(std::errc::io_error, std::string(serverName) + " " + what);
}

// How a connection ended, for the runs that were waiting: what the server did, and what follows.
struct Ending {
    // Either text may be empty; serverEnded then puts its default words in its place.
    std::string what;
    std::string after;
};

// With what = "stopped taking requests", an empty after and doing = "running git status in /w",
// the message ends "stopped taking requests while running git status in /w; the next git starts it
// again."
ServerFailure serverEnded(const std::string& doing, const Ending& ending) {
    auto what = ending.what.empty() ? std::string("ended") : ending.what;
    auto after = ending.after.empty() ? std::string("the next git starts it again") : ending.after;
    return ServerFailure(std::errc::io_error,
                         std::string(serverName) + " " + what + " while " + doing + "; " + after + ".");
}

// The command of git's words, as users know it ("git diff --cached"): the options the application
// puts before every command are left out, and a long one is cut.
std::string commandName(const std::vector<std::string>& words) {
    // "-c" takes the word after it as its value, so both are skipped. For "-c", "a=b",
    // "--no-pager", "diff", "--cached" the index goes 0, 2, 3 and stops at "diff", which gives
    // "git diff --cached".
    std::size_t at = 0;
    while (at < words.size() && words[at].starts_with('-'))
        at += words[at] == "-c" ? 2 : 1;
    std::string text = "git";
    for (; at < words.size(); ++at) {
        // The 1 counts the blank before the word. A word that would pass 80 bytes is dropped
        // whole, with all after it.
        if (text.size() + 1 + words[at].size() > 80) {
            text += " \u2026";
            break;
        }
        text += " " + words[at];
    }
    return text;
}

bool within(const std::string& path, const std::string& folder) {
    // The added slash keeps "/work2" from counting as inside "/work". An empty folder contains
    // nothing.
    return !folder.empty() && (path == folder || path.starts_with(folder + "/"));
}

// Works on the text alone and resolves no links: "/work/a/../" becomes "/work". The size check
// leaves the root "/" as it is.
std::string normal(const std::string& path) {
    auto text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

// The text is kept twice because system_error adds the code's words to its own. The second copy is
// a runtime_error, whose copying does not throw, as is wanted of an exception.
SandboxGitServer::Failure::Failure(std::errc code, const std::string& message)
    : std::system_error(std::make_error_code(code), message), message_(message) {}

const char* SandboxGitServer::Failure::what() const noexcept {
    return message_.what();
}

// One started server: the child, its pipes, the thread that reads its answers and the answers not
// yet taken.
struct SandboxGitServer::Connection {
    // Set before the reader thread starts and not replaced afterwards.
    std::unique_ptr<ChildProcess> child;
    // This side's ends of the child's three pipes; -1 means closed. `input` is guarded by
    // `inputMutex`, since stop() and the reader may close it while a run wants to write.
    int input = -1;
    int output = -1;
    int errors = -1;
    // An eventfd that gets the reader out of its poll when something it must look at has changed.
    int wake = -1;

    // Guards what the reader and the waiting runs share.
    std::mutex mutex; // everything below but `input`
    std::condition_variable changed;
    // Set by the server's first frame; until then connection() gives the connection to no one.
    bool ready = false;
    // Never goes back to false: a dead connection is replaced, not revived.
    bool dead = false;
    // Lets the reader finish as soon as the child has ended, without waiting for both pipes to
    // close.
    bool closing = false;
    std::string errorText;
    // Why the connection ended, for the runs that were waiting.
    Ending ending;
    // When the server last wrote anything, and when it was asked whether it still answers.
    Clock::time_point heard = Clock::now();
    // Empty while no question is open.
    std::optional<Clock::time_point> asked;
    std::chrono::milliseconds grace{};
    // The ids that runs still wait for. An answer to any other id is dropped.
    std::set<std::string> waiting;
    // By id, the whole frame as it came: the kind at 0, the id at 1, the content after them.
    std::map<std::string, std::vector<std::string>> answers;

    // Held for a whole frame, so that frames of different runs do not mix. It is separate from
    // `mutex` so that a sender waiting at a full pipe does not keep the reader from filing
    // answers.
    std::mutex inputMutex;

    // The reader thread owns a share of the connection, so this runs only after its loop has ended
    // and no descriptor is closed while it is polled.
    ~Connection() {
        closeDescriptor(input);
        closeDescriptor(output);
        closeDescriptor(errors);
        closeDescriptor(wake);
    }

    // Rings before the reader's next read add up in the counter and wake it once.
    void ring() const {
        if (wake >= 0)
            eventfd_write(wake, 1);
    }

    // Called with `mutex` held: nothing more is answered; the child is asked to end.
    void die(Ending reason = {}) {
        // The first reason stays. A server given up as silent later closes its output too, and
        // that must not replace the message.
        if (!dead && ending.what.empty())
            ending = std::move(reason);
        dead = true;
        if (child && !child->hasEnded())
            child->terminate();
        changed.notify_all();
        // The reader may be in a poll without a time limit; woken, it takes the child's pending
        // kill into its next timeout.
        ring();
    }

    // Writes one frame before `deadline`; false when the server has gone or takes no input.
    bool send(const std::vector<std::string>& fields, Clock::time_point deadline) {
        auto bytes = fieldframes::encode(fields);
        std::string_view rest(bytes);
        // Kept until the last byte, even across waits for room in the pipe, because another frame
        // in between would garble both.
        std::lock_guard lock(inputMutex);
        while (!rest.empty()) {
            if (input < 0)
                return false;
            ssize_t written = write(input, rest.data(), rest.size());
            if (written >= 0) {
                rest.remove_prefix(static_cast<std::size_t>(written));
                continue;
            }
            if (errno == EINTR)
                continue;
            // The pipe is full only on EAGAIN; any other error means that nobody reads it any
            // more.
            if (errno != EAGAIN)
                return false;
            // Waits for room no longer than the deadline allows, then tries again with what is
            // left of the frame.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd wait{input, POLLOUT, 0};
            poll(&wait, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        }
        return true;
    }

    enum class Ping { asked, busy, gone };
    // Asks the server whether it still answers, without waiting. A request being written is not
    // cut into (busy: asked again shortly); a full pipe counts as asked, since the frame is smaller
    // than what a pipe takes at once and so never goes out in part.
    Ping ping() {
        // The reader thread calls this and must not block: a sender may hold the lock while the
        // server takes no input until its own output has been read, and only the reader does that.
        std::unique_lock lock(inputMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return Ping::busy;
        if (input < 0)
            return Ping::gone;
        // Ids of runs are numbers, so "ping" as an id cannot clash with one.
        auto bytes = fieldframes::encode({"ping", "ping"});
        ssize_t written;
        do {
            written = write(input, bytes.data(), bytes.size());
        } while (written < 0 && errno == EINTR);
        if (written == static_cast<ssize_t>(bytes.size()) || (written < 0 && errno == EAGAIN))
            return Ping::asked;
        return Ping::gone;
    }

    // The only reader of the server's output. Each turn looks at the child and the server's
    // silence under `mutex`, picks what to watch and for how long, asks the server if that is due,
    // then polls and reads. Locks are let go before the poll, so runs can register and take
    // answers meanwhile.
    void readLoop() {
        fieldframes::Reader reader(maximumAnswer);
        std::array<char, 65536> chunk{};
        bool outputOpen = true;
        bool errorsOpen = true;
        bool orphaned = false;
        for (;;) {
            std::vector<pollfd> watched{{wake, POLLIN, 0}};
            // -1 lets the poll wait without limit; the checks below shorten it where something
            // falls due.
            int timeout = -1;
            bool closeInput = false;
            bool due = false;
            {
                std::lock_guard lock(mutex);
                bool ended = child->reapIfEnded();
                if (!ended)
                    child->killIfDue();
                if (ended && !orphaned) {
                    // The sudo went (killed, say, or ended for a server that stopped answering)
                    // while the server it started may still hold the pipes: nothing more is taken
                    // from it, and its input closes so that it ends once it runs again.
                    if (!dead)
                        die({"ended unexpectedly (its process is gone)", {}});
                    orphaned = true;
                    closeInput = true;
                }
                // A server that was stopped holds its pipes open and answers nothing: while runs
                // wait, its silence is noticed and it is asked; no answer within the grace ends it.
                if (!dead && ready && !waiting.empty()) {
                    auto now = Clock::now();
                    // Any output after the question settles it, not just the reply to the ping.
                    if (asked && heard > *asked)
                        asked.reset();
                    // With a grace of 10 seconds, a server last heard at 0 s during a run is asked
                    // at 2 s and given up at 12 s, and the message then says 12 seconds.
                    if (asked && now >= *asked + grace) {
                        auto silent = std::chrono::duration_cast<std::chrono::seconds>(now - heard).count();
                        die({"stopped answering",
                             "Corvanta gave up on it after " + std::to_string(silent) +
                                 " seconds without an answer and starts it again for the next git"});
                    } else {
                        // After an idle spell `heard` is old, so the first run that waits makes
                        // the question due at once.
                        due = !asked && now >= heard + silenceBeforeAsking;
                        auto next = asked ? *asked + grace : heard + silenceBeforeAsking;
                        // Rounded up, since a wait cut to whole milliseconds would end just before
                        // the moment and turn the loop with a timeout of 0.
                        auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
                        timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
                    }
                }
                // While the child is gone but a pipe is still open, the loop goes on reading until
                // both close or shutDown() sets `closing`.
                if (ended && (closing || (!outputOpen && !errorsOpen)))
                    break;
                if (outputOpen)
                    watched.push_back({output, POLLIN, 0});
                if (errorsOpen)
                    watched.push_back({errors, POLLIN, 0});
                if (!ended) {
                    watched.push_back({child->endDescriptor(), POLLIN, 0});
                    // A negative value means no kill is pending. Of two waits the shorter counts:
                    // 1500 for the silence and 300 for the kill give 300.
                    auto kill = child->millisecondsUntilKill();
                    if (kill >= 0 && (timeout < 0 || kill < timeout))
                        timeout = kill;
                }
            }
            // Done after `mutex` was let go, because a sender may hold `inputMutex` for a while.
            if (closeInput) {
                std::lock_guard inputLock(inputMutex);
                closeDescriptor(input);
            }
            // The timeout computed above is 0 when the question is due, so after asking or dying
            // the next turn follows at once and counts afresh. Busy sets 100 milliseconds instead,
            // or the loop would spin until the sender is done.
            if (due) {
                auto asking = ping();
                std::lock_guard lock(mutex);
                if (asking == Ping::asked)
                    asked = Clock::now();
                else if (asking == Ping::gone)
                    die({"stopped taking requests", {}});
                else
                    timeout = 100;
            }
            if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR)
                break;
            for (const auto& entry : watched) {
                if (entry.revents == 0)
                    continue;
                if (entry.fd == wake) {
                    eventfd_t ignored;
                    // Resets the counter; left as it is, it would make every later poll return at
                    // once.
                    eventfd_read(wake, &ignored);
                    continue;
                }
                // The descriptor for the child's end only wakes the loop; reapIfEnded at the top
                // of the next turn deals with it.
                if (entry.fd != output && entry.fd != errors)
                    continue;
                ssize_t got = read(entry.fd, chunk.data(), chunk.size());
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                std::lock_guard lock(mutex);
                if (entry.fd == errors) {
                    if (got <= 0) {
                        errorsOpen = false;
                    } else {
                        errorText.append(chunk.data(), static_cast<std::size_t>(got));
                        // Drops the oldest bytes, so the end of the error output is what stays.
                        if (errorText.size() > keptErrorText)
                            errorText.erase(0, errorText.size() - keptErrorText);
                    }
                    continue;
                }
                // Without its output the server can answer nothing, so this ends the connection
                // even if the child still runs. Closed error output alone does not.
                if (got <= 0) {
                    outputOpen = false;
                    die({"ended unexpectedly (it closed its output)", {}});
                    continue;
                }
                heard = Clock::now();
                try {
                    reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
                    // One read may bring several frames, so they are taken until none is complete.
                    while (auto frame = reader.next()) {
                        if (!ready) {
                            if (frame->size() == 2 && (*frame)[0] == "ready") {
                                ready = true;
                                changed.notify_all();
                                continue;
                            }
                            throw fieldframes::MalformedFrame("the server did not say it was ready");
                        }
                        // An id that no longer waits belongs to a run that gave up. A pong has
                        // done its work by setting `heard`.
                        if (frame->size() >= 2 && (*frame)[0] != "pong" && waiting.contains((*frame)[1])) {
                            answers[(*frame)[1]] = std::move(*frame);
                            changed.notify_all();
                        }
                    }
                } catch (const fieldframes::MalformedFrame& error) {
                    // Once the framing is lost, the start of the next frame cannot be found, so
                    // nothing more is read. The text is also added here because connection()
                    // reports `errorText` when this happens during a start.
                    errorText += error.what();
                    outputOpen = false;
                    die({std::string("sent an answer Corvanta could not read (") + error.what() + ")",
                         "it was stopped, and the next git starts it again"});
                }
            }
        }
        // Also reached when poll itself fails: runs still waiting wake and throw, and the next
        // request gets a new connection.
        std::lock_guard lock(mutex);
        dead = true;
        changed.notify_all();
    }

    // Ends the connection without waiting for the child. Runs that wait on it wake through `dead`
    // and throw; closing the input also shows the server that no request will follow.
    void stop() {
        {
            std::lock_guard lock(mutex);
            die();
        }
        std::lock_guard lock(inputMutex);
        closeDescriptor(input);
    }
};

SandboxGitServer::SandboxGitServer(Options options) : options_(std::move(options)) {
    options_.workspace = normal(options_.workspace);
    std::error_code error;
    // This fails when the folder does not exist; the path as written then stands in for the
    // resolved one.
    auto real = std::filesystem::canonical(options_.workspace, error);
    realWorkspace_ = error ? options_.workspace : real.string();
}

SandboxGitServer::~SandboxGitServer() {
    shutDown();
}

void SandboxGitServer::shutDown() {
    std::lock_guard lock(mutex_);
    // Set under the lock that connection() takes, so no request can start a new server afterwards.
    closed_ = true;
    if (current_) {
        current_->stop();
        // stop() has taken and released this mutex itself, so it can be taken only now.
        std::lock_guard connectionLock(current_->mutex);
        current_->closing = true;
        current_->ring();
    }
}

// The order matters: sudo's options, then env, which starts empty and sets only the variables
// named, then the sandbox runner with its profile. The caller appends the program to run after the
// last word.
std::vector<std::string> SandboxGitServer::sandboxWords(const SandvaultLauncher& launcher) {
    return {"sudo",
            "--non-interactive",
            "--user=" + launcher.sandboxUser(),
            "/usr/bin/env",
            "-i",
            "HOME=" + launcher.sandboxHome(),
            "USER=" + launcher.sandboxUser(),
            "LOGNAME=" + launcher.sandboxUser(),
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            SandvaultLauncher::sandboxRunner,
            "-f",
            launcher.sandboxProfile()};
}

std::vector<std::string> SandboxGitServer::sudoCommand(const SandvaultLauncher& launcher) {
    auto words = sandboxWords(launcher);
    words.insert(words.end(), {quoltPath, "git", "server", launcher.sharedWorkspace()});
    return words;
}

std::shared_ptr<SandboxGitServer> SandboxGitServer::forSandbox(const SandvaultLauncher& launcher) {
    return std::make_shared<SandboxGitServer>(Options{sudoCommand(launcher), launcher.sharedWorkspace()});
}

bool SandboxGitServer::covers(const std::string& directory) const {
    if (!directory.starts_with('/'))
        return false;
    // The comparison of texts comes first and needs no look at the disk.
    if (within(normal(directory), options_.workspace))
        return true;
    std::error_code error;
    // Accepts a path whose last parts do not exist yet. The result is compared with the resolved
    // workspace, since either side may contain links.
    auto real = std::filesystem::weakly_canonical(directory, error);
    return !error && within(real.string(), realWorkspace_);
}

// With "/home/me/link" leading to "/work/repo" and "/work" as the workspace, the link gives
// "/work/repo", while "/work/repo" itself comes back unchanged. If resolving fails, the path is
// passed on as given.
std::string SandboxGitServer::named(const std::string& directory) const {
    if (within(normal(directory), options_.workspace))
        return directory;
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(directory, error);
    return error ? directory : real.string();
}

std::shared_ptr<SandboxGitServer::Connection> SandboxGitServer::connection() {
    // Held through the whole start, so that threads arriving together share one server instead of
    // each starting their own.
    std::lock_guard lock(mutex_);
    if (closed_)
        throw serverError("was shut down with the application and runs no more git.");
    if (current_) {
        std::lock_guard connectionLock(current_->mutex);
        if (!current_->dead)
            return current_;
    }
    // The dead connection lives on while its reader thread or a waiting run still holds it, so
    // such a run can read how it ended.
    if (current_)
        current_->stop();
    current_.reset();

    // One pair each for the child's input, output and errors; in a pair, 0 is the end to read from
    // and 1 the end to write to.
    int ends[3][2];
    int made = 0;
    // Close-on-exec keeps other programs started meanwhile from inheriting an end; an inherited
    // write end would hide the end of the stream from the reader.
    for (; made < 3; ++made)
        if (pipe2(ends[made], O_CLOEXEC) != 0)
            break;
    if (made < 3) {
        for (int i = 0; i < made; ++i) {
            close(ends[i][0]);
            close(ends[i][1]);
        }
        throw std::system_error(errno, std::generic_category(), "Could not make a pipe for the git server");
    }
    auto connection = std::make_shared<Connection>();
    connection->grace = options_.grace;
    connection->input = ends[0][1];
    connection->output = ends[1][0];
    connection->errors = ends[2][0];
    connection->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // send() and ping() need EAGAIN from a full pipe; a blocking write would ignore the deadline
    // and could hold up the reader.
    fcntl(connection->input, F_SETFL, fcntl(connection->input, F_GETFL) | O_NONBLOCK);
    // env looks the command's first word up on the PATH, so "sudo" needs no full path.
    std::vector<std::string> arguments{"/usr/bin/env"};
    arguments.insert(arguments.end(), options_.command.begin(), options_.command.end());
    std::vector<std::string> environment;
    for (const auto& [name, value] : ProcessEnvironment::scrubbed({}))
        environment.push_back(name + "=" + value);
    connection->child =
        std::make_unique<ChildProcess>(std::move(arguments), std::nullopt, std::move(environment));
    connection->child->setOwnGroup(true);
    try {
        connection->child->start(ends[1][1], ends[2][1], ends[0][0]);
    } catch (...) {
        // Only the child's ends are closed here; the connection's destructor closes the others.
        close(ends[0][0]);
        close(ends[1][1]);
        close(ends[2][1]);
        throw;
    }
    // The child has its own copies now. Were the write ends kept open here, the reader would never
    // see the output end.
    close(ends[0][0]);
    close(ends[1][1]);
    close(ends[2][1]);
    // Counts each child started, including one that never becomes ready.
    ++starts_;
    // Nothing joins this thread; its copy of the pointer keeps the connection alive until the loop
    // ends.
    std::thread([connection] { connection->readLoop(); }).detach();

    std::unique_lock connectionLock(connection->mutex);
    connection->changed.wait_until(connectionLock, Clock::now() + options_.startLimit,
                                   [&] { return connection->ready || connection->dead; });
    if (!connection->ready) {
        auto text = connection->errorText;
        // Released before stop(), which locks the same mutex.
        connectionLock.unlock();
        connection->stop();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        throw serverError("could not be started as the sandbox account" +
                          (text.empty() ? std::string(".") : ": " + text));
    }
    // Set only once the server is ready, so after a failed start the next request tries again from
    // nothing.
    current_ = connection;
    return connection;
}

// Sends one request and waits for its answer, which has at least two fields, the kind and the id.
// `limit` is the time the server has for the work; the wait here lasts longer by the grace.
std::vector<std::string> SandboxGitServer::ask(std::vector<std::string> request,
                                               std::chrono::milliseconds limit, std::stop_token stop,
                                               const std::string& operation, const std::string& doing) {
    auto connection = this->connection();
    std::string id;
    {
        std::lock_guard lock(mutex_);
        // The count runs on across connections, so no id is used twice.
        id = std::to_string(++nextID_);
    }
    // The id goes second, behind the kind: "remove", folder becomes "remove", "7", folder.
    request.insert(request.begin() + 1, id);
    // For a limit of 60 seconds and a grace of 10 the wait ends after 70, which leaves the server
    // time to stop the git and report the timeout itself.
    auto deadline = Clock::now() + limit + options_.grace;
    {
        std::lock_guard lock(connection->mutex);
        // Must come before the send: the reader drops answers to ids that are not waiting, and a
        // fast answer could otherwise be lost.
        connection->waiting.insert(id);
        // The reader starts minding the server's silence.
        connection->ring();
    }
    auto forget = [&] {
        std::lock_guard lock(connection->mutex);
        connection->waiting.erase(id);
        connection->answers.erase(id);
    };
    if (!connection->send(request, deadline)) {
        forget();
        // Part of the frame may already be in the pipe, so no other request can follow on this
        // connection.
        connection->stop();
        throw serverError("stopped taking requests while " + doing + "; the next git starts it again.");
    }
    // Must stand before the lock below. If the stop was already requested, the callback runs right
    // here and takes the mutex. On leaving, the lock goes first, so a callback still running can
    // finish while its destructor waits for it.
    std::stop_callback onStop(stop, [&] {
        std::lock_guard lock(connection->mutex);
        connection->changed.notify_all();
    });
    std::unique_lock lock(connection->mutex);
    bool cancelling = false;
    for (;;) {
        auto until = deadline;
        // Once cancelling, the stop request no longer counts; it stays set, and the wait would
        // return at once each time.
        connection->changed.wait_until(lock, until, [&] {
            return connection->answers.contains(id) || connection->dead ||
                   (!cancelling && stop.stop_requested());
        });
        // Looked up before `dead`, so an answer that arrived just before the server ended is still
        // used.
        if (auto found = connection->answers.find(id); found != connection->answers.end()) {
            auto answer = std::move(found->second);
            connection->answers.erase(found);
            connection->waiting.erase(id);
            // Even a complete result is dropped after a cancellation.
            if (cancelling)
                throw CancellationError();
            return answer;
        }
        if (connection->dead) {
            connection->waiting.erase(id);
            throw serverEnded(doing, connection->ending);
        }
        if (!cancelling && stop.stop_requested()) {
            // The server stops the git and answers; a server that does not is taken for hung.
            cancelling = true;
            deadline = Clock::now() + options_.grace;
            // The send may wait for room in the pipe, and the reader needs this mutex meanwhile.
            // Everything is checked afresh afterwards, as the answer may have come in between.
            lock.unlock();
            connection->send({"cancel", id}, deadline);
            lock.lock();
            continue;
        }
        if (Clock::now() >= deadline) {
            connection->waiting.erase(id);
            // Ends the server for the other runs on it as well; they wake and throw through
            // serverEnded.
            connection->die();
            if (cancelling)
                throw CancellationError();
            throw TimeLimitError(operation, limit);
        }
    }
}

ProcessResult SandboxGitServer::run(const std::vector<std::string>& words, const std::string& directory,
                                    const Environment& environment, std::stop_token stop,
                                    std::chrono::milliseconds timeLimit) {
    // The number of variables tells the server where git's words begin: one variable and "status"
    // give "run", folder, "60000", "1", "A=b", "status", before ask() adds the id.
    std::vector<std::string> request{"run", named(directory), std::to_string(timeLimit.count()),
                                     std::to_string(environment.size())};
    for (const auto& [name, value] : environment)
        request.push_back(name + "=" + value);
    request.insert(request.end(), words.begin(), words.end());
    auto operation = commandName(words);
    auto doing = "running " + operation + " in " + directory;
    auto answer = ask(std::move(request), timeLimit, std::move(stop), operation, doing);
    const auto& kind = answer[0];
    auto unreadable = [&] {
        return serverError("gave an answer Corvanta could not read while " + doing + ".");
    };
    // The fields are kind, id, exit status, output, errors and a mark that is "1" when the output
    // passed the limit.
    if (kind == "result" && answer.size() == 6) {
        ProcessResult result;
        try {
            // Throws for text that is no number or one too large for an int; both count as an
            // unreadable answer.
            result.status = std::stoi(answer[2]);
        } catch (const std::exception&) {
            throw unreadable();
        }
        if (answer[5] == "1")
            throw ServerFailure(std::errc::value_too_large,
                                operation + " in " + directory + " wrote more than the " +
                                    std::to_string(outputLimitMiB) +
                                    " MiB that Corvanta takes from git in the shared workspace, so its "
                                    "answer was not used.");
        result.standardOutput = std::move(answer[3]);
        result.standardError = std::move(answer[4]);
        return result;
    }
    // The server stopped the git itself here. ask() throws the same error when no answer came, so
    // callers need not tell the two apart.
    if (kind == "timeout")
        throw TimeLimitError(operation, timeLimit);
    if (kind == "cancelled")
        throw CancellationError();
    if (kind == "error" && answer.size() == 3)
        throw ServerFailure(std::errc::invalid_argument,
                            operation + " could not be run in " + directory + ": " + answer[2] + ".");
    throw unreadable();
}

std::string SandboxGitServer::makeScratchFolder() {
    const std::string doing = "making a folder for git's scratch files";
    auto answer =
        ask({"scratch"}, std::chrono::minutes(1), {}, "Making a folder for git's scratch files", doing);
    // In a good answer the third field is the new folder's path; in any other answer of three
    // fields it is taken as the reason.
    if (answer[0] == "folder" && answer.size() == 3)
        return answer[2];
    throw serverError("could not make a folder for git's scratch files" +
                      (answer.size() == 3 ? ": " + answer[2] + "." : std::string(".")));
}

std::string SandboxGitServer::writeScratchFile(const std::string& folder, const std::string& name,
                                               std::string_view content) {
    const std::string doing = "writing git's scratch file " + name;
    // The empty stop token never requests a stop, so only the minute, with the grace, bounds this
    // wait.
    auto answer = ask({"write", folder, name, std::string(content)}, std::chrono::minutes(1), {},
                      "Writing git's scratch file " + name, doing);
    if (answer[0] == "file" && answer.size() == 3)
        return answer[2];
    throw serverError("could not write git's scratch file " + name +
                      (answer.size() == 3 ? ": " + answer[2] + "." : std::string(".")));
}

void SandboxGitServer::removeScratchFolder(const std::string& folder) noexcept {
    // ask() can throw for a failed start, a lost server or a passed limit; the catch keeps all of
    // them inside this noexcept method.
    try {
        ask({"remove", folder}, std::chrono::minutes(1), {}, "Removing git's scratch files",
            "removing git's scratch files");
    } catch (...) {
        // A server that went away took its folders with it.
    }
}

int SandboxGitServer::starts() const {
    // Waits while a start is under way, because connection() holds this mutex until the start has
    // succeeded or failed.
    std::lock_guard lock(mutex_);
    return starts_;
}

std::optional<pid_t> SandboxGitServer::process() const {
    std::lock_guard lock(mutex_);
    // No connection is kept before the first successful start, and there is no process to name
    // then.
    if (!current_ || !current_->child)
        return std::nullopt;
    return current_->child->pid();
}

} // namespace corvanta
