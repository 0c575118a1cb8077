#pragma once

// One terminal in the main window: an agent pane attached to a terminal-server pane, or a shell pane
// running a local login shell in a worktree. It hosts the pane's terminal view and lays the stalled
// notice over it while an active agent pane has drawn nothing usable.

#include "CorvantaDomain/Terminal/TerminalAppearance.h"
#include "CorvantaUI/Panes/TerminalPaneServices.h"
#include "CorvantaUI/Panes/TerminalRepresentable.h"
#include "CorvantaUI/Panes/TerminalTransport.h"

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

class ObservableDefaults;
class PaneTerminalView;
class StalledPaneOverlay;

class TerminalPaneView : public QWidget {
    Q_OBJECT

public:
    inline static const char* clearShellRequestKey = "clearShellRequest";

    // An agent pane attached through the words of `command`; `reattachRequest` is the owner's counter.
    TerminalPaneView(std::vector<std::string> command, bool reflowsCopies, bool isActive,
                     std::optional<TerminalAppearance> fixedAppearance,
                     std::function<bool(const std::vector<QUrl>&)> onPasteFiles,
                     PaneTerminalView::CopyAllOutput onCopyAllOutput,
                     std::function<void()> onProcessTerminated, int reattachRequest,
                     ObservableDefaults& defaults, TerminalPaneServices services, QWidget* parent = nullptr);
    // A shell pane: a login shell in `directory` with `environment` added.
    TerminalPaneView(std::string directory, std::map<std::string, std::string> environment, bool isActive,
                     std::function<void()> onProcessTerminated, ObservableDefaults& defaults,
                     TerminalPaneServices services, QWidget* parent = nullptr);
    ~TerminalPaneView() override;

    const TerminalTransport& transport() const { return transport_; }
    bool isActive() const { return isActive_; }
    bool isStalled() const { return isStalled_; }
    int reattachRequest() const { return reattachRequest_; }

    // What the owner changes; each change re-evaluates the pane.
    void setTransport(TerminalTransport transport);
    void setActive(bool isActive);
    void setOwnerReattachRequest(int request);
    void setFixedAppearance(std::optional<TerminalAppearance> appearance);

    PaneTerminalView* terminal() const { return terminal_; }
    StalledPaneOverlay* stalledOverlay() const { return overlay_; }
    TerminalRepresentable::Coordinator& coordinator() const { return *coordinator_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TerminalPaneView(TerminalTransport transport, bool reflowsCopies, bool isActive,
                     std::optional<TerminalAppearance> fixedAppearance,
                     std::function<bool(const std::vector<QUrl>&)> onPasteFiles,
                     PaneTerminalView::CopyAllOutput onCopyAllOutput,
                     std::function<void()> onProcessTerminated, int reattachRequest,
                     ObservableDefaults& defaults, TerminalPaneServices services, QWidget* parent);
    TerminalRepresentable representable() const;
    // Brings the hosted terminal and the overlay in step with the pane's state.
    void refresh();
    void updateOverlay();
    void placeOverlay();

    ObservableDefaults& defaults_;
    bool isStalled_ = false;
    int reattachRequest_ = 0;
    TerminalTransport transport_;
    int ownerReattachRequest_ = 0;
    bool reflowsCopies_ = false;
    bool isActive_ = false;
    std::optional<TerminalAppearance> fixedAppearance_;
    std::function<bool(const std::vector<QUrl>&)> onPasteFiles_;
    PaneTerminalView::CopyAllOutput onCopyAllOutput_;
    std::function<void()> onProcessTerminated_;

    std::unique_ptr<TerminalRepresentable::Coordinator> coordinator_;
    PaneTerminalView* terminal_ = nullptr;
    StalledPaneOverlay* overlay_ = nullptr;
};

} // namespace corvanta
