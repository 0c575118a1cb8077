/*
 * Handles what an attach client sends and how it ends, giving a client that shows nothing or fails
 * early a chance to recover before the pane counts as stalled. Frames are fed to the view, the
 * frame deadline checks for a blank screen, and the end of the stream is judged by its reason, its
 * error text and whether anything was drawn. A first failure is held back: a later frame drops it,
 * while a later report is joined to it. Asynchronous callbacks go through a guarded pointer,
 * because the coordinator may be gone when they run.
 */
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaDomain/Terminal/QuoltTerminal.h"
#include "CorvantaUI/Panes/TerminalRepresentable+Coordinator.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Terminal/BlockSelector.h"

#include <QTextBoundaryFinder>

namespace corvanta {

namespace {

const std::string logPrefix = "Terminal: ";

std::string deadlineSuffix() {
    return " after " +
           std::to_string(static_cast<int>(TerminalRepresentable::Coordinator::frameDeadlineSeconds)) + "s";
}

std::string clientState(bool running, const std::string& chain) {
    return std::string(" (client running: ") + (running ? "true" : "false") + "; chain: " + chain + ")";
}

} // namespace

void TerminalRepresentable::Coordinator::sendResize(int columns, int rows) {
    // A repeat of the last size is not sent again.
    if (sentSize && sentSize->first == columns && sentSize->second == rows) {
        return;
    }
    sentSize = std::pair(columns, rows);
    if (channel) {
        channel->send(QuoltTerminal::resizeCommand(columns, rows));
    }
}

void TerminalRepresentable::Coordinator::handle(const QuoltTerminalEvent& event,
                                                const std::shared_ptr<TerminalChannel>& from) {
    // Events arrive through a queue, so one from a channel since replaced or dropped can still
    // turn up; comparing with the sender keeps it out of the current screen.
    if (!channel || channel != from || tornDown) {
        return;
    }
    // Only noted here; the stream's end is what acts on the reason.
    if (const auto* closed = event.asClosed()) {
        exitReason = closed->reason;
        return;
    }
    const auto& bytes = event.asFrame()->bytes;
    framesSeen += 1;
    heldFailure.reset(); // the client draws: whatever failed before no longer matters
    if (view) {
        view->feed(std::span<const std::uint8_t>(bytes));
    }
    if (blockSelector) {
        blockSelector->follow();
    }
    // A frame alone does not lift the notice: it must leave a visible character on the screen. The
    // snapshot is taken only while stalled, not for every frame.
    if (isStalled && view && !isScreenBlank(*view)) {
        setStalled(false);
    }
}

// Looks at the visible rows alone, so text scrolled out of sight does not count, and neither do
// colours without characters.
bool TerminalRepresentable::Coordinator::isScreenBlank(const PaneTerminalView& target) {
    const auto snapshot = target.snapshot();
    for (const auto& row : snapshot.visibleRows) {
        const QString text = QString::fromStdString(row.text);
        for (QChar c : text) {
            if (!c.isSpace()) {
                return false;
            }
        }
    }
    return true;
}

// A missing reason counts as expected. The space in the first pattern matters: "pane exited"
// matches, while a text that begins with "exited" does not.
bool TerminalRepresentable::Coordinator::isExpectedExit(const std::optional<std::string>& reason) {
    return !reason || reason->find(" exited") != std::string::npos ||
           reason->find("not found") != std::string::npos;
}

void TerminalRepresentable::Coordinator::armFrameDeadline() {
    QPointer<Coordinator> self(this);
    // Storing the new handle drops the old one, which cancels it, so a single deadline is pending
    // at a time.
    frameDeadline = services_.deadlines(frameDeadlineSeconds, [self] {
        if (!self) {
            return;
        }
        // An empty handle tells the end-of-stream handling that no later check will try the
        // recovery.
        self->frameDeadline.reset(); // fired: no deadline pending any more
        self->reportIfBlank();
    });
}

void TerminalRepresentable::Coordinator::reportIfBlank() {
    if (tornDown || !view) {
        return;
    }
    std::string detail;
    if (framesSeen > 0) {
        if (!isScreenBlank(*view)) {
            // A client that drew and then failed is held for recovery; with the client gone, try it now.
            if (heldFailure && !channel && reattachments <= 0) {
                reattach(*view);
            }
            return;
        }
        detail = "a blank screen after " + std::to_string(framesSeen) + " frames";
    } else {
        detail = "no frames";
    }
    QPointer<Coordinator> self(this);
    QPointer<PaneTerminalView> shown = view;
    // Decides once the client's state is known. A running client that was never reattached gets
    // one quiet reattach; a client that is gone, or one already reattached, is reported and the
    // pane becomes stalled.
    auto conclude = [self, shown, detail](bool hadChannel, bool running, const std::string& chain) {
        if (!self) {
            return;
        }
        if (hadChannel && running && self->reattachments <= 0) {
            self->logPerformance(
                logPrefix + detail + deadlineSuffix() + clientState(running, chain) + "; reattaching", false);
            if (shown) {
                self->reattach(*shown);
            }
            return;
        }
        self->report(detail + deadlineSuffix() + (self->reattachments >= 1 ? ", after reattaching" : "") +
                     clientState(running, chain));
        self->setStalled(true);
    };
    if (!channel) {
        conclude(false, false, "gone");
        return;
    }
    // The local reference keeps the channel alive across both questions, which are chained because
    // each answers later through a callback.
    auto asked = channel;
    asked->isRunning([asked, conclude](bool running) {
        asked->launchChainSnapshot(
            [conclude, running](const std::string& chain) { conclude(true, running, chain); });
    });
}

void TerminalRepresentable::Coordinator::finish(const std::shared_ptr<TerminalChannel>& ended) {
    if (tornDown || !channel || channel != ended) {
        return;
    }
    // Moved into the callback below, so the owner is told even if the coordinator has gone by the
    // time the error text arrives.
    auto terminated = std::move(onProcessTerminated);
    onProcessTerminated = nullptr;
    // Reason and drawn state are taken now because the answer comes later, when the fields may
    // have moved on.
    const auto reason = exitReason;
    const bool drew = framesSeen > 0;
    channel.reset();
    QPointer<Coordinator> self(this);
    ended->collectedErrorText([self, reason, drew, terminated](const std::string& errors) {
        // Reason and error text are joined: "pane exited" with "connection lost" gives "pane
        // exited; connection lost".
        std::string detail = reason.value_or("");
        if (!errors.empty()) {
            detail += (detail.empty() ? "" : "; ") + errors;
        }
        const bool expected = isExpectedExit(reason);
        // Having drawn matters here: an expected reason ends such a client quietly with a note,
        // whereas a client that never drew has failed whatever its reason.
        if (drew && (detail.empty() || expected)) {
            if (reason && expected && self && self->services_.errorLog) {
                self->services_.errorLog->note(logPrefix + *reason);
            }
        } else if (self) {
            self->failed(detail.empty() ? "the quolt client exited before attaching" : detail);
            // Held while recovery is tried: when no deadline is left to try it, reattach once now.
            if (self->heldFailure && !self->frameDeadline && self->reattachments <= 0 && self->view &&
                !self->tornDown) {
                self->reattach(*self->view);
            }
        }
        if (terminated) {
            terminated();
        }
    });
}

void TerminalRepresentable::Coordinator::failed(const std::string& failure) {
    // Only the first failure before any reattachment is held; a second one, or one after
    // reattaching, goes straight to the report.
    if (reattachments <= 0 && !heldFailure) {
        heldFailure = failure;
        logPerformance(logPrefix + failure + " (held while recovery is tried)", true);
        return;
    }
    report(failure);
}

void TerminalRepresentable::Coordinator::report(const std::string& failure) {
    std::string text = failure;
    // A held "A" followed by "B" reads "A; then B". Clearing it keeps it out of the next report.
    if (heldFailure) {
        text = *heldFailure + "; then " + failure;
        heldFailure.reset();
    }
    if (services_.errorLog) {
        services_.errorLog->report(logPrefix + text);
    }
    if (view) {
        // The text goes in as terminal output, where a line feed alone would not return to the
        // first column.
        view->feed("\r\n[quolt client exited: " + text + "]\r\n");
    }
}

void TerminalRepresentable::Coordinator::setStalled(bool stalled) {
    // The callback hears of changes only, not of repeated states.
    if (isStalled == stalled) {
        return;
    }
    isStalled = stalled;
    if (onStalled) {
        onStalled(stalled);
    }
}

void TerminalRepresentable::Coordinator::logPerformance(const std::string& message, bool isError) const {
    PerformanceLog::recordMessage(message, isError, PerformanceLog::isEnabled());
}

} // namespace corvanta
