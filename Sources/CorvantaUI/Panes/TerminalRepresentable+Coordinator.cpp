/*
 * Runs one pane's terminal client, either a local zsh on a pseudo terminal or a channel to a
 * terminal server, and carries bytes between it and the view. startWhenSized is the gate: it
 * starts a client at once or waits for the view's first real resize, then start picks the shell or
 * the channel. Shell input is written straight to the process, while channel input is gathered and
 * sent once per event loop pass. The `pump` token ties a channel's callbacks to its lifetime, so
 * discardClient and tearDown silence a channel by dropping the token before they post its stop.
 * tearDown is final, whereas reattach discards and starts again.
 */
#include "CorvantaDomain/Terminal/QuoltTerminal.h"
#include "CorvantaUI/Panes/TerminalRepresentable+Coordinator.h"
#include "CorvantaUI/Terminal/BlockSelector.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <csignal>

namespace corvanta {

namespace {

// The application-wide filter of one pane: key, wheel and mouse events of the pane's window go through
// the view's routing and its block selector before any widget sees them.
class PaneEventMonitor : public QObject {
public:
    explicit PaneEventMonitor(PaneTerminalView& view) : view_(&view), selector_(view) {
        qApp->installEventFilter(this);
    }
    ~PaneEventMonitor() override { qApp->removeEventFilter(this); }

    BlockSelector& selector() { return selector_; }

protected:
    // Returning true consumes the event, which happens when the view or the selector hands back
    // null; a returned event goes on to its widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                           type == QEvent::MouseMove;
        // An application-wide filter also sees objects that are not widgets, so the type test has
        // to come before the cast below.
        if (!view_ || !watched->isWidgetType() ||
            (!mouse && type != QEvent::KeyPress && type != QEvent::Wheel)) {
            return false;
        }
        const QWidget* eventWindow = static_cast<QWidget*>(watched)->window();
        if (eventWindow != view_->window()) {
            return false;
        }
        if (type == QEvent::KeyPress) {
            return view_->routeKey(static_cast<QKeyEvent*>(event)) == nullptr;
        }
        if (type == QEvent::Wheel) {
            return view_->routeWheel(static_cast<QWheelEvent*>(event), eventWindow) == nullptr;
        }
        auto* mouseEvent = static_cast<QMouseEvent*>(event);
        // A move reports no button of its own, only the buttons held, so moves are tested through
        // buttons() here and exempted from the button() test that follows.
        if (type == QEvent::MouseMove && !(mouseEvent->buttons() & Qt::LeftButton)) {
            return false;
        }
        if (mouseEvent->button() != Qt::LeftButton && type != QEvent::MouseMove) {
            return false;
        }
        return selector_.handle(mouseEvent) == nullptr;
    }

private:
    QPointer<PaneTerminalView> view_;
    BlockSelector selector_;
};

std::vector<std::string> shellEnvironment(const std::map<std::string, std::string>& added) {
    auto environment = PseudoTerminalProcess::defaultEnvironment();
    for (const auto& [name, value] : added) { // a map: sorted by name
        environment.push_back(name + "=" + value);
    }
    return environment;
}

} // namespace

TerminalRepresentable::Coordinator::Coordinator(std::function<void()> onProcessTerminated,
                                                TerminalPaneServices services)
    : onProcessTerminated(std::move(onProcessTerminated)), services_(std::move(services)) {}

// The view's delegate is cleared only while it is still this controller, so a delegate set later
// by someone else stays in place.
TerminalRepresentable::Coordinator::~Coordinator() {
    if (!tornDown) {
        tearDown();
    }
    if (view && view->terminalDelegate() == this) {
        view->setTerminalDelegate(nullptr);
    }
}

// Can be called repeatedly: the same transport leaves the running client alone, while a different
// one goes through discardClient, which clears `started` and lets the call fall through to the
// size test. A view of 0 by 0 is only observed; once resized to 800 by 600 it starts.
void TerminalRepresentable::Coordinator::startWhenSized(const TerminalTransport& transport,
                                                        PaneTerminalView& target) {
    if (tornDown) {
        return;
    }
    if (started) {
        if (!startedTransport || *startedTransport != transport) {
            discardClient(target);
        }
        if (started) {
            return;
        }
    }
    if (target.width() > 1 && target.height() > 1) {
        stopObservingFrame();
        started = true;
        startedTransport = transport;
        start(transport, target);
    } else {
        observeFrame(transport, target);
    }
}

void TerminalRepresentable::Coordinator::observeFrame(const TerminalTransport& transport,
                                                      PaneTerminalView& target) {
    // Dropping the earlier filter first keeps one view observed at a time, and the latest
    // transport replaces one that was still waiting.
    stopObservingFrame();
    pendingView = &target;
    pendingTransport = transport;
    target.installEventFilter(this);
    frameObserver = true;
}

void TerminalRepresentable::Coordinator::stopObservingFrame() {
    if (frameObserver && pendingView) {
        pendingView->removeEventFilter(this);
    }
    frameObserver = false;
}

bool TerminalRepresentable::Coordinator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && frameObserver && watched == pendingView.data()) {
        // Started after the view has taken in its new size, so the grid it reports is the new one.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Several resizes in one pass queue several of these calls. The first that starts
                // a client sets `started` and clears `frameObserver`, so the rest return here. The
                // size is read again because it may have shrunk since the event.
                if (started || !pendingView || !pendingTransport || !frameObserver) {
                    return;
                }
                if (pendingView->width() <= 1 || pendingView->height() <= 1) {
                    return;
                }
                stopObservingFrame();
                // A copy, because startWhenSized may reach observeFrame, which writes to
                // `pendingTransport` while the argument is still in use.
                const TerminalTransport transport = *pendingTransport;
                startWhenSized(transport, *pendingView);
            },
            Qt::QueuedConnection);
    }
    return false;
}

void TerminalRepresentable::Coordinator::start(const TerminalTransport& transport, PaneTerminalView& target) {
    view = &target;
    if (const auto* shell = transport.asShell()) {
        auto process = std::make_unique<PseudoTerminalProcess>(this);
        if (target.process) {
            // A shell whose pane now runs another one would otherwise run on with no one to see it.
            endShell(*target.process);
        }
        target.process = std::move(process);
        // The flags make zsh an interactive login shell, so it reads the user's login and
        // interactive startup files.
        target.process->start("/bin/zsh", {"-il"}, shellEnvironment(shell->environment), shell->directory);
        return;
    }
    QPointer<Coordinator> self(this);
    // The channel is looked up at each scroll rather than captured, so after a reattach the same
    // handler serves the new channel. Both the controller and its channel may be gone by then.
    target.onScroll = [self](bool upwards, int lines, int column, int row) {
        if (self && self->channel) {
            self->channel->send(QuoltTerminal::scrollCommand(upwards, lines, column, row));
        }
    };
    startControl(transport.asControl()->command, target);
}

// The channel and its `pump` are in place before the channel is started, since the handlers
// compare themselves with both. Each handler holds the pump weakly: resetting or replacing it
// expires them all, even if the old channel still delivers events.
void TerminalRepresentable::Coordinator::startControl(const std::vector<std::string>& command,
                                                      PaneTerminalView& target) {
    auto created = services_.channels(command);
    channel = created;
    pump = std::make_shared<int>(0);
    std::weak_ptr<int> life = pump;
    QPointer<Coordinator> self(this);
    QPointer<PaneTerminalView> shown(&target);
    auto alive = [self, life] { return self && !life.expired(); };

    // The stream holds its channel weakly: the channel keeps the stream's handlers until it ends.
    std::weak_ptr<TerminalChannel> weakChannel = created;
    TerminalChannel::Stream stream;
    stream.started = [alive, self, weakChannel, shown](bool spawned) {
        auto from = weakChannel.lock();
        if (!alive() || !from) {
            return;
        }
        // A channel replaced while it was starting leaves the newer one's size and deadline alone.
        if (self->channel != from) {
            return;
        }
        // The size can be sent only once the client has spawned, and the view may have been
        // destroyed in the meantime.
        if (spawned && shown) {
            self->sendResize(shown->columns(), shown->rows());
        }
        // Armed on a failed start too: the held failure then reaches the user at the deadline.
        self->armFrameDeadline();
        if (!spawned) {
            self->finish(from);
        }
    };
    stream.event = [alive, self, weakChannel](QuoltTerminalEvent event) {
        if (auto from = weakChannel.lock(); alive() && from) {
            self->handle(event, from);
        }
    };
    stream.ended = [alive, self, weakChannel] {
        if (auto from = weakChannel.lock(); alive() && from) {
            self->finish(from);
        }
    };
    created->start(std::move(stream));
}

// Brings the controller back to its state before a start, but keeps `startedTransport`, which
// reattach needs. The pump goes first, so nothing the old channel still reports can touch the
// fresh counters.
void TerminalRepresentable::Coordinator::discardClient(PaneTerminalView& target) {
    frameDeadline.reset();
    pump.reset();
    if (channel) {
        auto stopping = std::move(channel);
        channel.reset();
        // The posted call owns the last reference held here, so the channel lives until stop() has
        // run, and qApp as context lets it run even if this controller is destroyed first.
        QMetaObject::invokeMethod(
            qApp, [stopping] { stopping->stop(); }, Qt::QueuedConnection);
    }
    framesSeen = 0;
    sentSize.reset();
    exitReason.reset();
    started = false;
    // Escape followed by c is the full terminal reset, so the next client starts on an empty
    // screen. The literal is split because c is a hex digit and would otherwise be read as part of
    // the \x1b escape.
    target.feed(std::string_view("\x1b"
                                 "c"));
}

// Does nothing before the first start. The new start passes the size gate again, so a view that
// has collapsed to nothing waits for its next resize.
void TerminalRepresentable::Coordinator::reattach(PaneTerminalView& target) {
    if (!startedTransport || tornDown) {
        return;
    }
    setStalled(false);
    reattachments += 1;
    discardClient(target);
    // Copied because startWhenSized assigns its argument to `startedTransport`, the very member it
    // would otherwise refer to.
    const TerminalTransport transport = *startedTransport;
    startWhenSized(transport, target);
}

// The selector pointer is cleared before the monitor that owns it. `tornDown` then blocks later
// starts, reattaches and flushes, and clearing the handler keeps a later shell exit from being
// reported. A local shell is not ended here; dismantleView does that afterwards.
void TerminalRepresentable::Coordinator::tearDown() {
    blockSelector = nullptr;
    blockMonitor.reset();
    tornDown = true;
    stopObservingFrame();
    frameDeadline.reset();
    pump.reset();
    onProcessTerminated = nullptr;
    if (channel) {
        auto stopping = std::move(channel);
        channel.reset();
        QMetaObject::invokeMethod(
            qApp, [stopping] { stopping->stop(); }, Qt::QueuedConnection);
    }
}

void TerminalRepresentable::Coordinator::updateFocus(bool isActive, PaneTerminalView& target) {
    if (isActive) {
        return;
    }
    // Focus is cleared only if it lies in this pane or a child of it, so hiding a pane does not
    // take the focus from another part of the window.
    QWidget* focused = target.window() ? target.window()->focusWidget() : nullptr;
    if (focused && (focused == &target || target.isAncestorOf(focused))) {
        focused->clearFocus();
    }
}

void TerminalRepresentable::Coordinator::installBlockSelection(PaneTerminalView& target) {
    // A second monitor would route each event of the window twice, so later calls change nothing.
    if (blockMonitor) {
        return;
    }
    auto monitor = std::make_unique<PaneEventMonitor>(target);
    blockSelector = &monitor->selector();
    blockMonitor = std::move(monitor);
}

// A local shell gets its bytes at once. For a channel, bytes are appended to `outgoing`, and the
// first of them posts a flush; later ones in the same pass join it, so three quick keys travel as
// one command.
void TerminalRepresentable::Coordinator::send(TerminalView&, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    if (view && view->process) {
        view->process->write(bytes);
        return;
    }
    outgoing.insert(outgoing.end(), bytes.begin(), bytes.end());
    if (!flushScheduled) {
        flushScheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { flushOutgoing(); }, Qt::QueuedConnection);
    }
}

void TerminalRepresentable::Coordinator::flushOutgoing() {
    // The flag is cleared before anything is sent, so bytes that arrive from now on schedule a
    // flush of their own. Swapping empties the buffer, and the reserve gives it back its capacity.
    // Bytes taken while there is no channel are dropped rather than kept for the next one.
    flushScheduled = false;
    std::vector<std::uint8_t> taken;
    taken.swap(outgoing);
    outgoing.reserve(taken.capacity());
    if (!taken.empty() && channel && !tornDown) {
        channel->send(QuoltTerminal::inputCommand(std::span<const std::uint8_t>(taken)));
    }
}

// The shell's size is read from the view because it also needs pixels; the channel needs only the
// grid, and a grid without a column or row is not sent.
void TerminalRepresentable::Coordinator::sizeChanged(TerminalView&, int columns, int rows) {
    if (view && view->process) {
        view->process->setWindowSize(windowSize(view.data()));
    }
    if (channel && columns >= 1 && rows >= 1) {
        sendResize(columns, rows);
    }
}

void TerminalRepresentable::Coordinator::bell(TerminalView&) {
    QApplication::beep();
}

void TerminalRepresentable::Coordinator::requestOpenLink(TerminalView&, const std::string& link) {
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
        return;
    }
    if (services_.openLink) {
        services_.openLink(link);
    }
}

void TerminalRepresentable::Coordinator::clipboardCopy(TerminalView&, std::span<const std::uint8_t> bytes) {
    if (!view || !view->process || !view->copyPasteboard) {
        return;
    }
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QString text = QString::fromUtf8(data);
    // Decoding replaces malformed bytes with U+FFFD, so encoding the text again gives different
    // bytes. A lone 0xFF comes back as EF BF BD and the copy is refused, leaving the clipboard as
    // it was.
    if (text.toUtf8() != data) { // not UTF-8
        return;
    }
    view->copyPasteboard->clear();
    view->copyPasteboard->setText(text);
}

std::optional<std::vector<std::uint8_t>> TerminalRepresentable::Coordinator::clipboardRead(TerminalView&) {
    if (!view || !view->process || !view->copyPasteboard) {
        return std::nullopt;
    }
    const QMimeData* data = view->copyPasteboard->mimeData();
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    const QByteArray text = data->text().toUtf8();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void TerminalRepresentable::Coordinator::processOutput(std::span<const std::uint8_t> bytes) {
    if (view) {
        view->feed(bytes);
    }
}

void TerminalRepresentable::Coordinator::processExited(int) {
    if (view) {
        view->processTerminated();
    }
    // Taken out of the member so that the exit is reported once; a moved-from function has no
    // specified content, hence the explicit null. After tearDown the handler is empty and nothing
    // is posted.
    auto terminated = std::move(onProcessTerminated);
    onProcessTerminated = nullptr;
    if (terminated) {
        // After the runner's report has returned: the handler may close the pane and end the runner.
        QMetaObject::invokeMethod(this, std::move(terminated), Qt::QueuedConnection);
    }
}

PseudoTerminalWindowSize TerminalRepresentable::Coordinator::windowSize() {
    return windowSize(view.data());
}

PseudoTerminalWindowSize TerminalRepresentable::Coordinator::windowSize(const PaneTerminalView* target) {
    if (!target) {
        return {};
    }
    const QSizeF cell = PaneTerminalView::cellSize(*target);
    // Cell sizes are in logical pixels and the shell is told device pixels. Before the window has
    // a native handle, the primary screen's ratio stands in.
    double scale = 1;
    if (const QWindow* window = target->window() ? target->window()->windowHandle() : nullptr) {
        scale = window->devicePixelRatio();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        scale = screen->devicePixelRatio();
    }
    // The fields hold 16 bits, so fractions are cut off and the rest is limited: -1 becomes 0 and
    // 70000 becomes 65535.
    auto clamped = [](double value) {
        return static_cast<std::uint16_t>(std::clamp(std::trunc(value), 0.0, 65535.0));
    };
    const int columns = target->columns();
    const int rows = target->rows();
    // Rows come before columns. With cells 8.5 wide, 80 columns and a ratio of 2, the width is 8.5
    // * 80 * 2 = 1360.
    return {clamped(rows), clamped(columns), clamped(cell.width() * columns * scale),
            clamped(cell.height() * rows * scale)};
}

void TerminalRepresentable::Coordinator::endShell(PseudoTerminalProcess& process) {
    if (!process.running()) {
        return;
    }
    // kill() with 0 or a negative number addresses whole process groups, 0 being the application's
    // own, so only a positive id is signalled. SIGHUP is what a shell expects when its terminal
    // goes away.
    if (process.processId() > 0) {
        kill(process.processId(), SIGHUP);
    }
    process.terminate();
}

} // namespace corvanta
