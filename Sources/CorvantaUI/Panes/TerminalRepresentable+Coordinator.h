#pragma once

// The controller behind one terminal pane: it waits until the view has a real size, then starts a local
// login shell or the terminal-server attach channel of an agent pane, and converses with it (sizes,
// input, the frame deadline, the single automatic reattach, stall reports and failures). It is the
// view's delegate and the local shell's delegate. Main thread only.

#include "CorvantaDomain/Terminal/QuoltTerminalEvent.h"
#include "CorvantaDomain/Terminal/TerminalAppearance.h"
#include "CorvantaUI/Panes/TerminalRepresentable.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/PseudoTerminalProcess.h"
#include "CorvantaUI/Terminal/TerminalViewDelegate.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta {

class BlockSelector;

class TerminalRepresentable::Coordinator : public QObject,
                                           public TerminalViewDelegate,
                                           public PseudoTerminalProcessDelegate {
public:
    static constexpr double frameDeadlineSeconds = 5;

    Coordinator(std::function<void()> onProcessTerminated, TerminalPaneServices services);
    ~Coordinator() override;

    std::optional<TerminalAppearance> appliedScheme;
    std::function<void()> onProcessTerminated;
    bool tornDown = false;
    std::optional<std::string> exitReason;
    QPointer<PaneTerminalView> view;
    std::shared_ptr<TerminalChannel> channel;
    int framesSeen = 0;
    std::unique_ptr<Deadline> frameDeadline; // none once it has fired
    std::optional<std::pair<int, int>> sentSize;
    int reattachments = 0;
    std::optional<std::string> heldFailure;
    bool isStalled = false;
    std::function<void(bool)> onStalled;
    int seenReattachRequest = 0;
    BlockSelector* blockSelector = nullptr; // owned by `blockMonitor`
    bool started = false;
    std::optional<int> seenClearRequest;
    std::vector<std::uint8_t> outgoing;
    bool flushScheduled = false;
    std::optional<TerminalTransport> startedTransport;
    std::unique_ptr<QObject> blockMonitor;
    bool frameObserver = false;
    QPointer<PaneTerminalView> pendingView;
    std::optional<TerminalTransport> pendingTransport;
    // The current pump's life: its stream reaches the controller only while this is the pump held here.
    std::shared_ptr<int> pump;

    // Starts the client or shell for `transport` once `view` is larger than 1 by 1 pixel; a different
    // transport replaces what runs, the same one changes nothing.
    void startWhenSized(const TerminalTransport& transport, PaneTerminalView& view);
    // Discards the client and starts the transport afresh.
    void reattach(PaneTerminalView& view);
    void tearDown();
    // An inactive pane gives up the keyboard focus; an active one is left as it is.
    static void updateFocus(bool isActive, PaneTerminalView& view);
    // Routes the application's key, wheel and mouse events of the view's window through the view.
    void installBlockSelection(PaneTerminalView& view);

    // The conversation with the attach client.
    void sendResize(int columns, int rows);
    void handle(const QuoltTerminalEvent& event, const std::shared_ptr<TerminalChannel>& from);
    void armFrameDeadline();
    void reportIfBlank();
    void finish(const std::shared_ptr<TerminalChannel>& ended);
    void failed(const std::string& failure);
    void report(const std::string& failure);
    static bool isScreenBlank(const PaneTerminalView& view);
    static bool isExpectedExit(const std::optional<std::string>& reason);

    // The emulator view's reports.
    void send(TerminalView& source, std::span<const std::uint8_t> bytes) override;
    void sizeChanged(TerminalView& source, int columns, int rows) override;
    void bell(TerminalView& source) override;
    void requestOpenLink(TerminalView& source, const std::string& link) override;
    void clipboardCopy(TerminalView& source, std::span<const std::uint8_t> bytes) override;
    std::optional<std::vector<std::uint8_t>> clipboardRead(TerminalView& source) override;

    // The local shell's reports.
    void processOutput(std::span<const std::uint8_t> bytes) override;
    void processExited(int status) override;
    PseudoTerminalWindowSize windowSize() override;

    // The window size of `view`'s grid for its local shell; all 0 without a view.
    static PseudoTerminalWindowSize windowSize(const PaneTerminalView* view);
    // Hangs up on a local shell that still runs and asks it to end.
    static void endShell(PseudoTerminalProcess& process);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(const TerminalTransport& transport, PaneTerminalView& view);
    void startControl(const std::vector<std::string>& command, PaneTerminalView& view);
    void observeFrame(const TerminalTransport& transport, PaneTerminalView& view);
    void stopObservingFrame();
    void discardClient(PaneTerminalView& view);
    void flushOutgoing();
    void setStalled(bool stalled);
    void logPerformance(const std::string& message, bool isError) const;

    TerminalPaneServices services_;
};

} // namespace corvanta
