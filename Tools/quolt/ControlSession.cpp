#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Base64.h"
#include "quolt/Commands.h"
#include "quolt/ControlMode.h"
#include "quolt/PaneHandover.h"
#include "quolt/PaneObservation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <iostream>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta::quolt {

namespace {

// Frames stay a manageable size for the reader however much the pane prints at once.
constexpr size_t largestFrame = 256 * 1024;
// Pane output held for a reader that does not keep up. Past this much the held output is dropped and
// the reader gets the screen repainted once it reads again: a stalled reader costs a bounded amount.
constexpr size_t largestBacklog = 2 * 1024 * 1024;
// tmux stops sending a pane's output to us once we are this many seconds behind it, rather than
// keeping all of it for us; a repaint follows.
constexpr const char* escapedFlags = "pause-after=1";
// While the output comes raw through the pane's pipe, tmux sends none of it escaped as well.
constexpr const char* rawFlags = "no-output";
// tmux starts the pipe's command at once; one that has not handed the pipe over by then never will, or
// the machine is so busy that the escaped output, which needs no new process, serves as well.
constexpr std::chrono::seconds handoverBound{2};
// Far more than any history; only keeps a long run of scrolls from overflowing.
constexpr int largestOffset = 100'000'000;
// send-keys takes one hex word per byte; tmux's command messages hold a few thousand.
constexpr size_t keysPerCommand = 1000;

std::string frameLine(std::string_view bytes) {
    return "{\"type\":\"terminal.frame\",\"bytes\":\"" + base64::encode(bytes) + "\"}\n";
}

std::string closedLine(const std::string& reason) {
    return json::dump(Json{{"type", "terminal.closed"}, {"reason", reason}}) + "\n";
}

// A control-mode client of the tmux server, attached to the pane's tmux session, turned into the JSON
// lines of a pane stream.
class ControlSession {
public:
    ControlSession(const TmuxServer& server, std::string paneID, pid_t serverPid)
        : server_(server), pane_(std::move(paneID)), serverPid_(serverPid) {}

    int run(const std::string& tmuxSession);

private:
    enum class Reply {
        ignore,
        state,
        historyState,
        resizeState,
        liveCapture,
        historyCapture,
        paneCheck,
        pipeOpen
    };

    void send(const std::string& command, Reply reply) { sendTogether({{command, reply}}); }
    // Commands on one line run one after the other, with no pane output read in between.
    void sendTogether(std::initializer_list<std::pair<std::string, Reply>> list) {
        const char* separator = "";
        for (const auto& [command, reply] : list) {
            replies_.push_back(reply);
            // Queued, never written blocking: tmux's client may itself be waiting for us to read.
            commands_ += separator;
            commands_ += command;
            separator = " ; ";
        }
        commands_ += '\n';
        flushCommands();
    }
    void requestRepaint() {
        std::string state = fmt::format("display-message -p -t {} '{}'", pane_, screenStateFormat);
        std::string capture = "capture-pane -p -e -t " + pane_;
        // Rows a resize pushed out of the screen may be shown above it: the capture reaches back as far
        // as they can be.
        if (resizedHistory_ >= 0)
            capture += fmt::format(" -S -{}", std::max(state_.height, requestedRows_));
        if (!attached_) {
            repaintWanted_ = true;
            return;
        }
        if (!handover_) {
            ++pendingCaptures_;
            sendTogether({{state, Reply::state}, {capture, Reply::liveCapture}});
            return;
        }
        // tmux drops what it has not read of a pipe it closes: the picture waits for it to take every key.
        auto now = std::chrono::steady_clock::now();
        if (!repaintDeferred_)
            deferredAt_ = now;
        repaintDeferred_ = pipeHoldsKeys() && now < deferredAt_ + handoverBound;
        if (repaintDeferred_)
            return;
        ++pendingCaptures_;
        // A new pipe for every picture: what the old one still holds is in the picture, and all the new
        // one brings came after it.
        closePipe();
        held_.clear();
        ++generation_;
        askedAt_ = now;
        sendTogether({{"pipe-pane -t " + pane_, Reply::ignore},
                      {state, Reply::state},
                      {capture, Reply::liveCapture},
                      {handover_->pipeCommand(pane_, generation_), Reply::pipeOpen}});
    }
    void attachedNow() {
        if (std::exchange(attached_, true))
            return;
        if (std::exchange(repaintWanted_, false))
            requestRepaint();
    }
    void closePipe() {
        if (pipe_ >= 0)
            ::close(pipe_);
        pipe_ = -1;
    }
    bool awaitingPipe() const { return handover_ && pipe_ < 0 && generation_ > 0; }
    bool pipeHoldsKeys() const {
        int unread = 0;
        return pipe_ >= 0 && ioctl(pipe_, SIOCOUTQ, &unread) == 0 && unread > 0;
    }
    // Keys go into the pane's pipe while it is ours: tmux writes them to the pane as they come, with no
    // command to read and no answer to send.
    void typeKeys(std::string_view bytes) {
        if (!handover_) {
            sendKeys(bytes);
            return;
        }
        keys_ += bytes;
        writeKeys();
    }
    void writeKeys() {
        while (pipe_ >= 0 && !keys_.empty() && !repaintDeferred_) {
            ssize_t written = ::send(pipe_, keys_.data(), keys_.size(), MSG_NOSIGNAL);
            if (written > 0) {
                keys_.erase(0, static_cast<size_t>(written));
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            return; // full: written when it drains; gone: its end shows when it is read
        }
    }
    // The pipe cannot be had, or another client took it: tmux's escaped output from here on.
    void leaveRawOutput(bool closeOurPipe) {
        if (!handover_)
            return;
        handover_.reset();
        closePipe();
        held_.clear();
        repaintDeferred_ = false;
        if (closeOurPipe)
            send("pipe-pane -t " + pane_, Reply::ignore);
        send(fmt::format("refresh-client -f '!{},{}'", rawFlags, escapedFlags), Reply::ignore);
        sendKeys(std::exchange(keys_, {}));
        if (offset_ == 0)
            requestRepaint();
    }
    void takePipes() {
        while (handover_) {
            auto pipe = handover_->take();
            if (!pipe)
                return;
            if (pipe->generation != generation_ || pipe_ >= 0) {
                ::close(pipe->fd); // asked for before the last picture: its bytes are in the picture
                continue;
            }
            pipe_ = pipe->fd;
            writeKeys();
        }
    }
    // Raw output from the pane's pipe.
    void readPipe(std::vector<char>& chunk) {
        ssize_t got = read(pipe_, chunk.data(), chunk.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            // tmux ended the pipe: another client took the pane's pipe, or the pane has gone (which the
            // control channel tells as well).
            leaveRawOutput(false);
            return;
        }
        takeOutput(std::string_view(chunk.data(), static_cast<size_t>(got)));
    }
    // Pane output, raw or decoded, in the order the pane wrote it.
    void takeOutput(std::string_view bytes) {
        if (auto paste = bracketedPasteSwitch(bytes); paste && *paste != state_.bracketedPaste) {
            state_.bracketedPaste = *paste;
            send(fmt::format("set-option -p -t {} @quolt_bracketed_paste {}", pane_, *paste ? 1 : 0),
                 Reply::ignore);
        }
        if (offset_ != 0)
            return;
        // Over a picture that shows rows above the pane's screen, output that places things by screen
        // position would land elsewhere than in the pane: a new picture shows it instead.
        if (shownAbove_ > 0 && placesByScreenPosition(bytes)) {
            requestRepaint();
            return;
        }
        if (pendingCaptures_ == 0) {
            queueOutput(bytes);
        } else if (handover_) {
            // The picture on its way shows the pane up to where this begins.
            held_ += bytes;
            if (held_.size() > largestBacklog) {
                held_.clear();
                fallBehind();
            }
        }
    }
    // The history keeps growing while the user looks at it: how far back the view may go is decided
    // on the pane's current history size, once tmux has told it.
    void requestHistory() {
        send(fmt::format("display-message -p -t {} '{}'", pane_, screenStateFormat), Reply::historyState);
    }
    void captureHistory() {
        int bottom = state_.height - 1 - offset_;
        send(fmt::format("capture-pane -p -e -t {} -S {} -E {}", pane_, -offset_, bottom),
             Reply::historyCapture);
    }
    void showLive() {
        offset_ = scrollTarget_ = 0;
        requestRepaint();
    }
    // Output that arrived from tmux, on its way to the reader.
    void queueOutput(std::string_view bytes) {
        if (behind_)
            return;
        unsent_ += bytes;
        if (unsent_.size() > largestBacklog)
            fallBehind();
    }
    void fallBehind() {
        unsent_.clear();
        unsent_.shrink_to_fit();
        behind_ = true;
    }
    // Once the reader has taken everything, what was dropped is replaced by a fresh picture of the pane.
    void catchUp() {
        behind_ = false;
        if (paused_)
            send(fmt::format("refresh-client -A {}:continue", pane_), Reply::ignore);
        paused_ = false;
        if (offset_ == 0)
            requestRepaint();
        else
            captureHistory();
    }
    bool flushOutput();
    // Writes all held output, waiting for the reader; false when it has gone or a stop signal came.
    bool finishOutput() {
        bool written = writeOut(line_);
        line_.clear();
        for (size_t start = 0; written && start < unsent_.size(); start += largestFrame)
            written = writeOut(frameLine(std::string_view(unsent_).substr(start, largestFrame)));
        unsent_.clear();
        return written;
    }
    void close(const std::string& reason) {
        // The closed record follows whatever output is still on its way, and never splits a line.
        if (!closed_ && finishOutput())
            writeOut(closedLine(reason));
        closed_ = true;
        finished_ = true;
    }

    // Writes to standard output; a reader that stops reading must not keep a stop signal waiting.
    bool writeOut(std::string_view bytes) {
        while (!bytes.empty() && !stopping_) {
            ssize_t written = write(1, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<size_t>(written));
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd fds[2] = {{1, POLLOUT, 0}, {signalFd_, POLLIN, 0}};
            poll(fds, 2, -1);
            if (fds[1].revents & POLLIN)
                stopping_ = true;
        }
        return bytes.empty();
    }

    void flushCommands() {
        while (!commands_.empty()) {
            ssize_t written = write(child_.input, commands_.data(), commands_.size());
            if (written <= 0) {
                if (written < 0 && errno != EAGAIN && errno != EINTR)
                    commands_.clear(); // the client has gone; its end is noticed on its output
                return;
            }
            commands_.erase(0, static_cast<size_t>(written));
        }
    }

    void handleControlLine(std::string_view line);
    void handleReply(Reply reply, bool failed);
    // History rows the live picture shows above the pane's screen, by the latest screen state.
    int rowsShownAbove() const;
    std::string livePicture(std::vector<std::string> lines);
    void applyHistoryState();
    void handleInputLine(std::string_view line);
    void sendKeys(std::string_view bytes);
    std::string reasonForEnd();

    const TmuxServer& server_;
    std::string pane_;
    pid_t serverPid_;
    // Set while the output comes raw through the pane's pipe; gone once it comes escaped.
    std::optional<HandoverPoint> handover_;
    int pipe_ = -1;                // the pipe handed over for the last picture, once it came
    std::uint64_t generation_ = 0; // of the pipe asked for last
    std::chrono::steady_clock::time_point askedAt_;
    std::string keys_;             // typed, not yet in the pipe
    bool repaintDeferred_ = false; // a picture waits for tmux to read the keys in the pipe
    std::chrono::steady_clock::time_point deferredAt_;
    std::string held_; // raw output that follows a picture still on its way
    PipedChild child_;
    std::deque<Reply> replies_;
    // tmux may run the commands we send before it attaches us: what the pane prints in between would be
    // in neither a picture taken then nor the output that follows, so pictures wait for the attach.
    bool attached_ = false;
    bool repaintWanted_ = false;
    // The lines of the command reply being read, when inside one.
    std::optional<std::vector<std::string>> block_;
    bool blockIsOurs_ = false;
    std::string blockGuard_;
    std::string unsent_;  // output bytes not yet framed for the reader
    std::string line_;    // the rest of the frame line being written to the reader
    bool behind_ = false; // output is being dropped until the reader has caught up
    bool paused_ = false; // tmux paused the pane for us
    std::string commands_;
    ScreenState state_;
    // tmux keeps a pane's screen at its bottom when a narrower width wraps its lines again, and pushes
    // the rows that no longer fit into the history even with empty rows below; a fresh pane would lose
    // its first lines from view. While the history holds only such rows (their count here; -1 once
    // output scrolled, or the pane already had history when attached) and they fit above the screen's
    // rows up to the cursor, the live picture shows them at its top, as a terminal that keeps its top
    // would.
    int resizedHistory_ = 0;
    bool resizing_ = false;    // the next screen state is the first after a resize
    bool onlyResized_ = false; // before that resize, the history held only rows that resizes pushed
    int requestedRows_ = 0;    // the height last asked for
    int shownAbove_ = 0;       // history rows the last live picture showed above the screen
    int pendingCaptures_ = 0;
    int offset_ = 0;       // rows scrolled back into the history; 0 is the live screen
    int scrollTarget_ = 0; // where the user's scrolls lead, before the history size is known
    bool finished_ = false;
    bool closed_ = false;
    bool stopping_ = false;
    int signalFd_ = -1;
};

void ControlSession::handleReply(Reply reply, bool failed) {
    std::vector<std::string> lines = std::move(*block_);
    block_.reset();
    switch (reply) {
    case Reply::ignore:
        return;
    case Reply::paneCheck:
        // display-message answers even for a pane that has gone, with empty fields.
        if (failed || lines.empty() || lines.front() != pane_)
            close(fmt::format("pane {} exited", pane_));
        return;
    case Reply::state:
    case Reply::historyState:
    case Reply::resizeState: {
        auto state = failed || lines.empty() ? std::nullopt : parseScreenState(lines.front());
        if (!state) {
            close(fmt::format("pane {} exited", pane_));
            return;
        }
        state_ = *state;
        if (reply == Reply::resizeState) {
            onlyResized_ = state_.historySize == resizedHistory_;
            resizing_ = true;
            return;
        }
        if (std::exchange(resizing_, false) && onlyResized_)
            resizedHistory_ = state_.historySize;
        else if (state_.historySize != resizedHistory_)
            resizedHistory_ = -1;
        if (reply == Reply::historyState)
            applyHistoryState();
        return;
    }
    case Reply::liveCapture:
        --pendingCaptures_;
        // The capture already shows everything printed before it.
        if (!failed && offset_ == 0)
            unsent_ = livePicture(lines);
        if (pendingCaptures_ == 0) {
            if (!behind_ && offset_ == 0)
                unsent_ += held_;
            held_.clear();
        }
        return;
    case Reply::pipeOpen:
        if (failed)
            leaveRawOutput(false);
        return;
    case Reply::historyCapture:
        if (!failed && offset_ > 0)
            unsent_ = historyBytes(lines, state_);
        return;
    }
}

int ControlSession::rowsShownAbove() const {
    if (resizedHistory_ <= 0 || state_.historySize != resizedHistory_ || state_.alternateScreen ||
        state_.scrollTop != 0 || state_.scrollBottom != state_.height - 1)
        return 0;
    return resizedHistory_ + state_.cursorY + 1 <= state_.height ? resizedHistory_ : 0;
}

std::string ControlSession::livePicture(std::vector<std::string> lines) {
    // The capture holds the history rows it reached back to, then the screen's.
    int above = static_cast<int>(lines.size()) - state_.height;
    shownAbove_ = std::min(rowsShownAbove(), std::max(above, 0));
    if (above > 0) {
        lines.erase(lines.begin(), lines.begin() + (above - shownAbove_));
        lines.resize(static_cast<size_t>(state_.height));
    }
    ScreenState shown = state_;
    shown.cursorY += shownAbove_;
    return repaintBytes(lines, shown);
}

void ControlSession::applyHistoryState() {
    if (rowsShownAbove() > 0) {
        scrollTarget_ = 0; // the whole history is on view already
        return;
    }
    if (state_.alternateScreen) {
        // A full-screen program has no history to show; one that started meanwhile ends the look back.
        scrollTarget_ = 0;
        if (offset_ > 0)
            showLive();
        return;
    }
    scrollTarget_ = std::min(scrollTarget_, state_.historySize);
    if (scrollTarget_ == offset_)
        return;
    if (scrollTarget_ == 0) {
        showLive();
        return;
    }
    offset_ = scrollTarget_;
    captureHistory();
}

bool ControlSession::flushOutput() {
    while (!stopping_) {
        if (line_.empty()) {
            if (unsent_.empty())
                break;
            size_t size = std::min(unsent_.size(), largestFrame);
            line_ = frameLine(std::string_view(unsent_).substr(0, size));
            unsent_.erase(0, size);
        }
        ssize_t written = write(1, line_.data(), line_.size());
        if (written > 0) {
            line_.erase(0, static_cast<size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN)
            return true;
        return false;
    }
    if (line_.empty() && unsent_.empty() && behind_ && !closed_)
        catchUp();
    return true;
}

void ControlSession::handleControlLine(std::string_view line) {
    if (block_) {
        // A captured row may itself read "%end …": only the guard that matches the %begin ends the block.
        bool end = line.rfind("%end ", 0) == 0 && line.substr(5) == blockGuard_;
        bool error = line.rfind("%error ", 0) == 0 && line.substr(7) == blockGuard_;
        if (!end && !error) {
            block_->emplace_back(line);
            return;
        }
        if (blockIsOurs_ && !replies_.empty()) {
            Reply reply = replies_.front();
            replies_.pop_front();
            handleReply(reply, error);
        } else {
            block_.reset();
        }
        if (!blockIsOurs_)
            attachedNow(); // the attach's own reply
        return;
    }
    if (auto output = controlOutput(line)) {
        // While a capture is on its way, or the user looks at the history, the screen comes from tmux.
        if (output->pane != pane_ || handover_)
            return;
        takeOutput(decodeControlOutput(output->data));
        return;
    }
    if (auto paused = pausedPane(line)) {
        if (*paused == pane_) {
            paused_ = true;
            fallBehind();
        }
        return;
    }
    if (line.rfind("%begin ", 0) == 0) {
        block_.emplace();
        blockGuard_ = std::string(line.substr(7));
        // The last field says whether the command came from us (1) or from the attach itself (0).
        blockIsOurs_ = !line.empty() && line.back() == '1';
        return;
    }
    if (line.rfind("%session-changed ", 0) == 0) {
        attachedNow();
        return;
    }
    if (line.rfind("%exit", 0) == 0) {
        finished_ = true;
        return;
    }
    if (line.rfind("%window-close", 0) == 0 || line.rfind("%unlinked-window-close", 0) == 0 ||
        line.rfind("%layout-change", 0) == 0 || line.rfind("%sessions-changed", 0) == 0)
        send(fmt::format("display-message -p -t {} '#{{pane_id}}'", pane_), Reply::paneCheck);
}

void ControlSession::sendKeys(std::string_view bytes) {
    for (size_t start = 0; start < bytes.size(); start += keysPerCommand) {
        std::string command = "send-keys -H -t " + pane_;
        for (size_t i = start; i < std::min(bytes.size(), start + keysPerCommand); ++i)
            command += fmt::format(" {:02x}", static_cast<unsigned char>(bytes[i]));
        send(command, Reply::ignore);
    }
}

void ControlSession::handleInputLine(std::string_view line) {
    // Whatever cannot be read is dropped: one bad line must not end the user's session.
    auto record = json::tryParse(line);
    if (!record || !record->is_object())
        return;
    auto type = json::optionalString(*record, "type");
    try {
        if (type == "terminal.input") {
            auto text = json::optionalString(*record, "bytes");
            auto bytes = text ? base64::decode(*text) : std::nullopt;
            if (!bytes || bytes->empty())
                return;
            if (offset_ > 0)
                showLive();
            scrollTarget_ = 0;
            typeKeys(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        } else if (type == "terminal.resize") {
            auto columns = json::optionalInt(*record, "cols"), rows = json::optionalInt(*record, "rows");
            if (!columns || !rows || *columns < 1 || *rows < 1 || *columns > 10000 || *rows > 10000)
                return;
            if (*columns == state_.width && *rows == state_.height && offset_ == 0)
                return;
            requestedRows_ = *rows;
            sendTogether(
                {{fmt::format("display-message -p -t {} '{}'", pane_, screenStateFormat), Reply::resizeState},
                 {fmt::format("resize-window -t {} -x {} -y {}", pane_, *columns, *rows), Reply::ignore}});
            showLive();
        } else if (type == "terminal.scroll") {
            auto direction = json::optionalString(*record, "direction");
            auto lines = json::optionalInt(*record, "lines");
            if (!direction || !lines || *lines < 1 || (*direction != "up" && *direction != "down"))
                return;
            if (state_.alternateScreen)
                return; // a full-screen program has no history to show
            int step = static_cast<int>(std::min<std::int64_t>(*lines, 100000));
            int previous = scrollTarget_;
            scrollTarget_ = *direction == "up" ? std::min(scrollTarget_ + step, largestOffset)
                                               : std::max(0, scrollTarget_ - step);
            if (scrollTarget_ != previous)
                requestHistory();
        }
    } catch (const JsonError&) {
    }
}

std::string ControlSession::reasonForEnd() {
    RunResult result = server_.run({"display-message", "-p", "-t", pane_, "#{pane_id}"});
    if (isServerMissing(result))
        return fmt::format("pane {} exited: the server stopped", pane_);
    if (!result.succeeded() || result.output != pane_ + "\n")
        return fmt::format("pane {} exited", pane_);
    return fmt::format("the server detached the client of pane {}", pane_);
}

int ControlSession::run(const std::string& tmuxSession) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);
    int outputFlags = fcntl(1, F_GETFL);
    if (!isatty(1))
        fcntl(1, F_SETFL, outputFlags | O_NONBLOCK);

    try {
        handover_ = HandoverPoint::open(server_.stateDirectory(), serverPid_);
    } catch (const QuoltError&) {
    }
    std::string flags = fmt::format("ignore-size,{}", handover_ ? rawFlags : escapedFlags);
    child_ = spawnPiped(server_.command({"-C", "attach-session", "-f", flags, "-t", tmuxSession}));
    fcntl(child_.input, F_SETFL, O_NONBLOCK);
    requestRepaint();

    std::string controlBuffer, inputBuffer;
    std::vector<char> chunk(256 * 1024);
    while (!finished_ && !stopping_) {
        // The reader's pipe is watched only while something waits for it: tmux is read all the same.
        bool outputWaiting = !line_.empty() || !unsent_.empty();
        pollfd fds[7] = {
            {child_.output, POLLIN, 0},
            {0, POLLIN, 0},
            {signalFd_, POLLIN, 0},
            {commands_.empty() ? -1 : child_.input, POLLOUT, 0},
            {outputWaiting ? 1 : -1, POLLOUT, 0},
            {handover_ ? handover_->fd() : -1, POLLIN, 0},
            {pipe_, static_cast<short>(keys_.empty() || repaintDeferred_ ? POLLIN : POLLIN | POLLOUT), 0}};
        int timeout = -1;
        if (repaintDeferred_) {
            timeout = 1;
        } else if (awaitingPipe()) {
            auto left = askedAt_ + handoverBound - std::chrono::steady_clock::now();
            timeout = static_cast<int>(
                std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        if (poll(fds, 7, timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].revents & POLLIN) {
            stopping_ = true;
            break;
        }
        if (fds[5].revents & POLLIN)
            takePipes();
        if (awaitingPipe() && std::chrono::steady_clock::now() >= askedAt_ + handoverBound)
            leaveRawOutput(true);
        if (fds[6].fd >= 0 && fds[6].fd == pipe_ && (fds[6].revents & POLLOUT))
            writeKeys();
        if (fds[6].fd >= 0 && fds[6].fd == pipe_ && (fds[6].revents & (POLLIN | POLLHUP | POLLERR)))
            readPipe(chunk);
        if (repaintDeferred_)
            requestRepaint();
        if (fds[3].revents & (POLLOUT | POLLERR | POLLHUP))
            flushCommands();
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = read(0, chunk.data(), chunk.size());
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                stopping_ = true;
                break;
            }
            if (got > 0) {
                inputBuffer.append(chunk.data(), static_cast<size_t>(got));
                size_t start = 0, end;
                while ((end = inputBuffer.find('\n', start)) != std::string::npos) {
                    handleInputLine(std::string_view(inputBuffer).substr(start, end - start));
                    start = end + 1;
                }
                inputBuffer.erase(0, start);
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = read(child_.output, chunk.data(), chunk.size());
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                finished_ = true;
            } else if (got > 0) {
                controlBuffer.append(chunk.data(), static_cast<size_t>(got));
                size_t start = 0, end;
                while (!closed_ && (end = controlBuffer.find('\n', start)) != std::string::npos) {
                    size_t stop = end > start && controlBuffer[end - 1] == '\r' ? end - 1 : end;
                    handleControlLine(std::string_view(controlBuffer).substr(start, stop - start));
                    start = end + 1;
                }
                controlBuffer.erase(0, start);
            }
        }
        // Everything that arrived together goes out as one frame, as far as the reader takes it.
        if (!closed_ && !flushOutput())
            finished_ = true;
    }

    // Detaching: the control client ends when its pipes close; the pane is never touched.
    if (!stopping_ && !closed_)
        close(reasonForEnd());
    fcntl(1, F_SETFL, outputFlags);
    closePipe();
    endChild(child_);
    return 0;
}

} // namespace

int controlSession(const TmuxServer& server, const Words& words) {
    auto rest = positionals(words, {});
    if (rest.size() != 1)
        throw QuoltError("usage: quolt terminal session control PANE --takeover");
    const std::string& pane = rest[0];
    std::string tmuxSession;
    std::string problem;
    pid_t serverPid = -1;
    if (!isPaneID(pane)) {
        problem = fmt::format("pane {} not found", pane);
    } else {
        RunResult result =
            server.run({"display-message", "-p", "-t", pane, "#{session_id} #{pane_id} #{pid}"});
        if (isServerMissing(result))
            problem = fmt::format("pane {} not found: the server is not running", pane);
        else if (!result.succeeded() || result.output.find(" " + pane + " ") == std::string::npos)
            problem = fmt::format("pane {} not found", pane);
        else
            tmuxSession = result.output.substr(0, result.output.find(' '));
        serverPid = std::atoi(result.output.substr(result.output.rfind(' ') + 1).c_str());
    }
    if (!problem.empty()) {
        std::cout << closedLine(problem) << std::flush;
        std::cerr << "quolt: " << problem << std::endl;
        return 1;
    }
    return ControlSession(server, pane, serverPid).run(tmuxSession);
}

} // namespace corvanta::quolt
