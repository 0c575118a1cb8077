#pragma once

// The terminal view of one pane: an agent session attached through the terminal-session server
// (a server pane) or a local login shell. It adds to the plain terminal view copying with reflow,
// "Copy All Output", bracketed pastes into server panes, pasting files and images as files, mouse
// selection that snaps to cell boundaries, the context menu and the key and wheel routing. Every
// effect beyond the terminal's own input goes through the callbacks its owner sets; an unset
// callback switches its feature off.

#include "CorvantaUI/Terminal/PseudoTerminalProcess.h"
#include "CorvantaUI/Terminal/TerminalView.h"

#include <QSizeF>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QClipboard;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QWheelEvent;

namespace corvanta {

class PaneTerminalView : public TerminalView {
    Q_OBJECT

public:
    // Hands the whole output of the pane's session to `done`, on the main thread; none when there is none.
    using CopyAllOutput = std::function<void(std::function<void(std::optional<std::string>)> done)>;

    explicit PaneTerminalView(QWidget* parent = nullptr);
    PaneTerminalView(const QFont& font, QWidget* parent = nullptr);
    PaneTerminalView(const QFont& font, const Options& options, QWidget* parent = nullptr);
    ~PaneTerminalView() override;

    // The local shell of a shell pane; none for server panes.
    std::unique_ptr<PseudoTerminalProcess> process;
    bool reflowsCopies = false;
    QClipboard* copyPasteboard = nullptr; // the application's clipboard
    std::optional<std::string> selectedBlockText;
    std::function<void()> onNativeSelection;
    // Scroll up?, lines (above 0), column and row of the cell under the pointer.
    std::function<void(bool, int, int, int)> onScroll;
    std::function<bool(const std::vector<QUrl>&)> onPasteFiles;
    bool isQuoltBacked = false;
    CopyAllOutput onCopyAllOutput;
    std::function<void()> onReattach;

    static const std::string bracketedPasteStart; // ESC [200~
    static const std::string bracketedPasteEnd;   // ESC [201~

    // The size of one cell of `view`, in pixels.
    static QSizeF cellSize(const PaneTerminalView& view);
    void hideScroller();
    std::vector<QUrl> pastedFiles();

    void copy() override;
    void paste() override;
    void copyAllOutput();
    void reattach();
    bool validateAction(const QAction& action) const override;
    // The context menu, made anew each time.
    std::unique_ptr<QMenu> menu();

    // Key and wheel routing ahead of the widgets: each returns the event to let it go on, or
    // nothing when the view consumed it. `eventWindow` is the window the wheel event was sent to.
    QKeyEvent* routeKey(QKeyEvent* event);
    QWheelEvent* routeWheel(QWheelEvent* event, const QWidget* eventWindow);

protected:
    void selectionChanged() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setUpPane();
    std::unique_ptr<QMouseEvent> roundedSelectionEvent(const QMouseEvent& event) const;
    void notifyNativeSelection();

    std::unique_ptr<QMouseEvent> selectionPress;
    double wheelRemainder = 0;
};

} // namespace corvanta
