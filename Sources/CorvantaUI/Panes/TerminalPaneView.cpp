/*
 * Hosts one terminal and keeps it in step with the pane's settings. Both public constructors wrap
 * their arguments in a transport and share the private one. From then on a setter, a watched
 * default, a resize or a palette change leads to a refresh, which builds a new description from
 * the fields and applies it to the terminal and its coordinator. The coordinator reports a stall
 * back through a callback that shows the overlay, and the overlay's action raises a counter and
 * refreshes again.
 */
#include "CorvantaUI/Panes/TerminalPaneView.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Panes/TerminalRepresentable+Coordinator.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/StalledPaneOverlay.h"

#include <QEvent>
#include <QPointer>

namespace corvanta {

TerminalPaneView::TerminalPaneView(std::vector<std::string> command, bool reflowsCopies, bool isActive,
                                   std::optional<TerminalAppearance> fixedAppearance,
                                   std::function<bool(const std::vector<QUrl>&)> onPasteFiles,
                                   PaneTerminalView::CopyAllOutput onCopyAllOutput,
                                   std::function<void()> onProcessTerminated, int reattachRequest,
                                   ObservableDefaults& defaults, TerminalPaneServices services,
                                   QWidget* parent)
    : TerminalPaneView(TerminalTransport::control(std::move(command)), reflowsCopies, isActive,
                       fixedAppearance, std::move(onPasteFiles), std::move(onCopyAllOutput),
                       std::move(onProcessTerminated), reattachRequest, defaults, std::move(services),
                       parent) {}

// A shell pane has no fixed appearance and no paste or copy handlers, does not reflow copies, and
// starts with an owner counter of 0.
TerminalPaneView::TerminalPaneView(std::string directory, std::map<std::string, std::string> environment,
                                   bool isActive, std::function<void()> onProcessTerminated,
                                   ObservableDefaults& defaults, TerminalPaneServices services,
                                   QWidget* parent)
    : TerminalPaneView(TerminalTransport::shell(std::move(directory), std::move(environment)), false,
                       isActive, std::nullopt, nullptr, nullptr, std::move(onProcessTerminated), 0, defaults,
                       std::move(services), parent) {}

TerminalPaneView::TerminalPaneView(TerminalTransport transport, bool reflowsCopies, bool isActive,
                                   std::optional<TerminalAppearance> fixedAppearance,
                                   std::function<bool(const std::vector<QUrl>&)> onPasteFiles,
                                   PaneTerminalView::CopyAllOutput onCopyAllOutput,
                                   std::function<void()> onProcessTerminated, int reattachRequest,
                                   ObservableDefaults& defaults, TerminalPaneServices services,
                                   QWidget* parent)
    : QWidget(parent), defaults_(defaults), transport_(std::move(transport)),
      ownerReattachRequest_(reattachRequest), reflowsCopies_(reflowsCopies), isActive_(isActive),
      fixedAppearance_(fixedAppearance), onPasteFiles_(std::move(onPasteFiles)),
      onCopyAllOutput_(std::move(onCopyAllOutput)), onProcessTerminated_(std::move(onProcessTerminated)) {
    const TerminalRepresentable made = representable();
    // The coordinator comes first because making the view needs it. The services move into it and
    // are not kept by the pane.
    coordinator_ = made.makeCoordinator(std::move(services));
    terminal_ = made.makeView(*coordinator_, this); // sized with the pane, once the pane is laid out

    overlay_ = new StalledPaneOverlay(
        [this] {
            // Only the pane's own counter rises; the owner's stays as the owner set it, and the
            // description carries their sum.
            reattachRequest_ += 1;
            refresh();
        },
        this);
    overlay_->hide();

    // Passing the pane as context ends these connections with it, so the lambdas can capture it
    // directly.
    defaults_.onChange(clearShellRequestKey, this, [this] { refresh(); });
    defaults_.onChange(AppSettings::codeFontNameKey, this, [this] { refresh(); });
    defaults_.onChange(AppSettings::codeFontSizeKey, this, [this] { refresh(); });
    refresh();
}

TerminalPaneView::~TerminalPaneView() {
    // Must happen in the destructor body, while the coordinator still exists; it is destroyed with
    // the other members right afterwards.
    TerminalRepresentable::dismantleView(*terminal_, *coordinator_);
}

TerminalRepresentable TerminalPaneView::representable() const {
    TerminalRepresentable made;
    made.transport = transport_;
    made.reflowsCopies = reflowsCopies_;
    made.isActive = isActive_;
    made.fixedAppearance = fixedAppearance_;
    made.onPasteFiles = onPasteFiles_;
    made.onCopyAllOutput = onCopyAllOutput_;
    made.onProcessTerminated = onProcessTerminated_;
    made.clearRequest = static_cast<int>(defaults_.store().integer(clearShellRequestKey));
    // The callback is handed on and may be called after the pane has gone, hence the guarded
    // pointer. The cast is needed because this method is const while the callback changes the
    // pane.
    QPointer<const TerminalPaneView> self(this);
    made.onStalled = [self](bool stalled) {
        if (auto* pane = const_cast<TerminalPaneView*>(self.data())) {
            // Only the overlay is updated here: a full refresh would run the terminal's update
            // again from inside the coordinator's own report.
            pane->isStalled_ = stalled;
            pane->updateOverlay();
        }
    };
    // One number carries both sources of a reattach request: with the owner at 2 and one overlay
    // click it is 3, and a second click makes it 4.
    made.reattachRequest = ownerReattachRequest_ + reattachRequest_;
    const UserDefaults& store = defaults_.store();
    made.codeFontName = store.string(AppSettings::codeFontNameKey).value_or(CodeStyle::defaultFontName);
    made.codeFontSize = store.number(AppSettings::codeFontSizeKey);
    // Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light.
    made.environmentScheme = palette().color(QPalette::Window).lightness() < 128 ? TerminalAppearance::dark
                                                                                 : TerminalAppearance::light;
    return made;
}

void TerminalPaneView::refresh() {
    if (!coordinator_) {
        return; // still being made
    }
    representable().updateView(*terminal_, *coordinator_);
    // Also recentres a visible overlay, which is how it follows a resize.
    updateOverlay();
}

void TerminalPaneView::updateOverlay() {
    // The stall is remembered while the pane is inactive, so the notice comes back when the pane
    // is activated again.
    const bool showsOverlay = isStalled_ && isActive_;
    overlay_->setVisible(showsOverlay);
    if (showsOverlay) {
        overlay_->raise();
        placeOverlay();
    }
}

void TerminalPaneView::placeOverlay() {
    // The size must be settled before centring: in a pane 800 wide, an overlay 300 wide lands at x
    // = 250.
    overlay_->adjustSize();
    overlay_->move((width() - overlay_->width()) / 2, (height() - overlay_->height()) / 2);
}

void TerminalPaneView::setTransport(TerminalTransport transport) {
    // The field is set before the refresh because the description is built from the fields; the
    // other setters keep the same order.
    transport_ = std::move(transport);
    refresh();
}

void TerminalPaneView::setActive(bool isActive) {
    isActive_ = isActive;
    refresh();
}

void TerminalPaneView::setOwnerReattachRequest(int request) {
    ownerReattachRequest_ = request;
    refresh();
}

void TerminalPaneView::setFixedAppearance(std::optional<TerminalAppearance> appearance) {
    fixedAppearance_ = appearance;
    refresh();
}

void TerminalPaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Geometry goes first, so the refresh below works with a terminal already given the pane's new
    // size.
    terminal_->setGeometry(rect());
    // A hidden terminal hears of its new size only once shown; the pane's own size starts it meanwhile.
    refresh();
}

void TerminalPaneView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The light or dark scheme is derived from the palette, so it has to be worked out again.
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

} // namespace corvanta
