/*
 * Adds the pane's own copying, pasting, menu and mouse selection to the plain terminal view.
 * Clipboard content is tried as files first, then as text. For selection, a left press is both
 * passed on and remembered; the first real drag replays it at a cell boundary, and later moves are
 * snapped in the same way. Changes of the selection are reported to the owner through
 * notifyNativeSelection, either straight after a mouse event or from the event loop.
 */
#include "CorvantaUI/Terminal/PaneTerminalView.h"

#include "CorvantaDomain/Terminal/PasteableText.h"
#include "CorvantaDomain/Terminal/TerminalSelection.h"
#include "CorvantaUI/Terminal/PasteFolder.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <cstdlib>

namespace corvanta {

const std::string PaneTerminalView::bracketedPasteStart = "\x1b[200~";
const std::string PaneTerminalView::bracketedPasteEnd = "\x1b[201~";

PaneTerminalView::PaneTerminalView(QWidget* parent) : TerminalView(parent) {
    setUpPane();
}

PaneTerminalView::PaneTerminalView(const QFont& font, QWidget* parent) : TerminalView(font, parent) {
    setUpPane();
}

PaneTerminalView::PaneTerminalView(const QFont& font, const Options& options, QWidget* parent)
    : TerminalView(font, options, parent) {
    setUpPane();
}

PaneTerminalView::~PaneTerminalView() = default;

void PaneTerminalView::setUpPane() {
    copyPasteboard = QApplication::clipboard();
}

// Divides the optimal size by the grid, after taking a shown scroll bar off the width: 815 pixels
// with a bar of 15 and 80 columns give cells 10 wide. Without a usable optimal size the view's
// current size is divided instead. Counting at least one column and row avoids a division by zero.
QSizeF PaneTerminalView::cellSize(const PaneTerminalView& view) {
    const double columns = std::max(1, view.columns());
    const double rows = std::max(1, view.rows());
    const QSize optimal = view.optimalSize();
    if (optimal.width() > 0 && optimal.height() > 0) {
        double scroller = 0;
        for (auto* bar : view.findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly)) {
            if (!bar->isHidden()) {
                scroller = bar->sizeHint().width();
                break;
            }
        }
        return {(optimal.width() - scroller) / columns, optimal.height() / rows};
    }
    return {view.width() / columns, view.height() / rows};
}

void PaneTerminalView::hideScroller() {
    for (auto* bar : findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly)) {
        bar->hide();
    }
}

void PaneTerminalView::copy() {
    // The terminal's own selection wins over the selected block, which is used only when there is
    // no selected text.
    std::string text = selectedText().value_or(selectedBlockText.value_or(std::string()));
    copyPasteboard->clear();
    // Text of a single line has no breaks to join, and block text copied without an active
    // selection keeps its line breaks.
    if (selectionActive() && reflowsCopies && text.find('\n') != std::string::npos) {
        text = PasteableText::reflow(text);
    }
    copyPasteboard->setText(QString::fromStdString(text));
}

void PaneTerminalView::copyAllOutput() {
    if (!onCopyAllOutput) {
        return;
    }
    // The owner may answer after this view is gone; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<PaneTerminalView> self(this);
    onCopyAllOutput([self](std::optional<std::string> text) {
        if (!self || !text) {
            return;
        }
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(
            QString::fromStdString(self->reflowsCopies ? PasteableText::reflow(*text) : *text));
    });
}

void PaneTerminalView::reattach() {
    if (onReattach) {
        onReattach();
    }
}

void PaneTerminalView::paste() {
    const auto files = pastedFiles();
    // When the owner refuses the files by returning false, the paste goes on below as an ordinary
    // one.
    if (onPasteFiles && !files.empty() && onPasteFiles(files)) {
        return;
    }
    // The view's own state says bracketed paste is off, so the marks are sent from here. When it
    // is on, or the clipboard has no text, the base class does the paste.
    if (isQuoltBacked && !snapshot().bracketedPasteMode) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        if (data && data->hasText()) {
            const QByteArray text = data->text().toUtf8();
            send(bracketedPasteStart);
            send(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
            send(bracketedPasteEnd);
            return;
        }
    }
    TerminalView::paste();
}

// Local files on the clipboard come first, and links to anything else are passed over. Only when
// no file is left is an image used: it is encoded as PNG and written to the paste folder, so each
// such call makes another file. Every failure on the way gives an empty list, which paste takes as
// having no files.
std::vector<QUrl> PaneTerminalView::pastedFiles() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data) {
        return {};
    }
    std::vector<QUrl> files;
    for (const QUrl& url : data->urls()) {
        if (url.isValid() && url.isLocalFile()) {
            files.push_back(url);
        }
    }
    if (!files.empty()) {
        return files;
    }
    if (!data->hasImage()) {
        return {};
    }
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        return {};
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return {};
    }
    const auto folder = pasteFolder(std::getenv("XDG_RUNTIME_DIR"), QDir::tempPath().toStdString());
    const auto written = writePastedImage(png, folder);
    if (!written) {
        return {};
    }
    return {QUrl::fromLocalFile(QString::fromStdString(written->string()))};
}

bool PaneTerminalView::validateAction(const QAction& action) const {
    const QString name = action.objectName();
    // A selected block can be copied although the terminal itself has no selection, which the base
    // class would not know of.
    if (name == QLatin1String("copy") && selectedBlockText) {
        return true;
    }
    if (name == QLatin1String("copyAllOutput") || name == QLatin1String("reattach")) {
        return true;
    }
    return TerminalView::validateAction(action);
}

std::unique_ptr<QMenu> PaneTerminalView::menu() {
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const QString& title, const char* name, void (PaneTerminalView::*action)()) {
        QAction* item = menu->addAction(title);
        // The name must be set before validateAction runs, since that tells the actions apart by
        // it.
        item->setObjectName(QLatin1String(name));
        item->setEnabled(validateAction(*item));
        connect(item, &QAction::triggered, this, action);
    };
    add(tr("Copy"), "copy", &PaneTerminalView::copy);
    add(tr("Paste"), "paste", &PaneTerminalView::paste);
    if (onCopyAllOutput) {
        menu->addSeparator();
        add(tr("Copy All Output"), "copyAllOutput", &PaneTerminalView::copyAllOutput);
    }
    if (onReattach) {
        menu->addSeparator();
        add(tr("Reattach"), "reattach", &PaneTerminalView::reattach);
    }
    return menu;
}

void PaneTerminalView::contextMenuEvent(QContextMenuEvent* event) {
    auto shown = menu();
    // exec returns only when the menu has closed, so the menu lives long enough and is deleted
    // right after.
    shown->exec(event->globalPos());
}

void PaneTerminalView::notifyNativeSelection() {
    if (selectionActive() && onNativeSelection) {
        onNativeSelection();
    }
}

void PaneTerminalView::selectionChanged() {
    // The report waits for the next turn of the event loop, so the owner is not called from inside
    // the change itself. With `this` as context, the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { notifyNativeSelection(); });
}

// Makes a copy of a press or move whose x lies on a cell boundary: with cells 8 pixels wide,
// boundary 3 puts it at 24, and y stays. Gives null when the program receives the mouse events
// itself, for other kinds of event and when there is no boundary; the caller then uses the event
// as it came.
std::unique_ptr<QMouseEvent> PaneTerminalView::roundedSelectionEvent(const QMouseEvent& event) const {
    const bool reporting = mouseMode() != MouseMode::none && allowMouseReporting();
    if (reporting || (event.type() != QEvent::MouseButtonPress && event.type() != QEvent::MouseMove)) {
        return nullptr;
    }
    const QPointF local = mapFromGlobal(event.globalPosition());
    const double cellWidth = cellSize(*this).width();
    const auto boundary = TerminalSelection::endColumn(local.x(), cellWidth, columns());
    if (!boundary) {
        return nullptr;
    }
    const QPointF snapped(cellWidth * static_cast<double>(*boundary), local.y());
    auto rounded = std::make_unique<QMouseEvent>(event.type(), snapped, mapToGlobal(snapped), event.button(),
                                                 event.buttons(), event.modifiers(), event.pointingDevice());
    // The constructor takes no timestamp, so the time of the real event is carried over by hand.
    rounded->setTimestamp(event.timestamp());
    return rounded;
}

void PaneTerminalView::mousePressEvent(QMouseEvent* event) {
    // A Ctrl-click opens a link; it starts no selection, so there is no press to snap.
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier)) {
        // Qt's event lives only as long as this handler, so a clone is kept for the first drag.
        selectionPress.reset(static_cast<QMouseEvent*>(event->clone()));
    }
    TerminalView::mousePressEvent(event);
    notifyNativeSelection();
}

void PaneTerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        TerminalView::mouseMoveEvent(event);
        return;
    }
    if (selectionPress) {
        if (event->scenePosition() == selectionPress->scenePosition()) {
            return; // not a real drag yet
        }
        // Moving the press out makes the replay happen once per press. It has to come before the
        // move below, so that the selection starts at the snapped point. A press already on a
        // boundary is not sent again.
        const std::unique_ptr<QMouseEvent> press = std::move(selectionPress);
        if (auto snapped = roundedSelectionEvent(*press);
            snapped && snapped->position() != press->position()) {
            TerminalView::mousePressEvent(snapped.get());
        }
    }
    if (auto snapped = roundedSelectionEvent(*event)) {
        TerminalView::mouseMoveEvent(snapped.get());
    } else {
        TerminalView::mouseMoveEvent(event);
    }
    notifyNativeSelection();
}

void PaneTerminalView::mouseReleaseEvent(QMouseEvent* event) {
    // A click without a drag must leave no press behind, or a later move could replay it.
    selectionPress.reset();
    TerminalView::mouseReleaseEvent(event);
    notifyNativeSelection();
}

} // namespace corvanta
