/*
 * Decides which key and wheel events a pane handles itself before the widgets get them. Keys
 * become bytes sent to the terminal, while wheel movement becomes whole lines for onScroll. The
 * panes share the record of the last routed wheel event, and each view keeps its own remainder of
 * pixels.
 */
#include "CorvantaDomain/Terminal/TerminalKeys.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// The last wheel event some pane routed; several panes' filters may see the same one.
struct RoutedWheel {
    quint64 timestamp = 0;
    const QWidget* window = nullptr;
};
std::optional<RoutedWheel> lastRoutedWheel;

bool printableAscii(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                          [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 126; });
}

} // namespace

QKeyEvent* PaneTerminalView::routeKey(QKeyEvent* event) {
    const auto modifiers = event->modifiers();
    // With enhancement flags set, the program has asked for another key encoding, so the plain
    // bytes below would be wrong for it.
    if (isQuoltBacked || window()->focusWidget() != this || keyboardEnhancementFlags() != 0 ||
        (modifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
        return event;
    }
    if (modifiers & Qt::AltModifier) {
        auto sendBytes = [this](const std::vector<std::uint8_t>& bytes) { send(std::span(bytes)); };
        switch (event->key()) {
        case Qt::Key_Left:
            sendBytes(TerminalKeys::optionArrow(TerminalKeys::Arrow::left, false));
            return nullptr;
        case Qt::Key_Right:
            sendBytes(TerminalKeys::optionArrow(TerminalKeys::Arrow::right, false));
            return nullptr;
        case Qt::Key_Up:
            // There is no ready sequence here as for left and right: the ESC goes out first and
            // the plain arrow after it.
            send(std::string_view("\x1b"));
            sendUpArrow();
            return nullptr;
        case Qt::Key_Down:
            send(std::string_view("\x1b"));
            sendDownArrow();
            return nullptr;
        default:
            return event;
        }
    }
    // Keypad Enter has a carriage return as its text, which lies outside 32 to 126, so it goes on
    // to the widget.
    if (!(modifiers & Qt::ShiftModifier) && (modifiers & Qt::KeypadModifier) &&
        printableAscii(event->text())) {
        clearSelection();
        const QByteArray text = event->text().toLatin1();
        send(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        return nullptr;
    }
    return event;
}

QWheelEvent* PaneTerminalView::routeWheel(QWheelEvent* event, const QWidget* eventWindow) {
    if (!onScroll) {
        return event;
    }
    QWidget* ownWindow = window();
    if (eventWindow != ownWindow) {
        return event;
    }
    const QPoint inWindow = ownWindow->mapFromGlobal(event->globalPosition()).toPoint();
    const QWidget* hit = ownWindow->childAt(inWindow);
    if (!hit && ownWindow->rect().contains(inWindow) &&
        !ownWindow->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        hit = ownWindow;
    }
    if (!hit || (hit != this && !isAncestorOf(hit))) {
        return event;
    }
    // This comes after the hit test, so a pane away from the pointer cannot mark the event as
    // routed.
    if (lastRoutedWheel && lastRoutedWheel->timestamp == event->timestamp() &&
        lastRoutedWheel->window == ownWindow) {
        return event;
    }
    lastRoutedWheel = RoutedWheel{event->timestamp(), ownWindow};

    double lines = 0;
    const double rowHeight = rows() >= 1 ? static_cast<double>(height()) / rows() : 0;
    if (rows() >= 1 && !event->pixelDelta().isNull() && rowHeight > 0) {
        // With rows 20 pixels high, a delta of 50 gives 2 lines and keeps 10; a further 10 then
        // completes a third. Truncation works the same way for negative deltas.
        const double total = event->pixelDelta().y() + wheelRemainder;
        lines = std::trunc(total / rowHeight);
        wheelRemainder = total - rowHeight * lines;
    } else {
        // A mouse wheel's notch (120) is one line.
        lines = std::round(event->angleDelta().y() / 120.0);
    }
    // Movement too small for a line is still consumed, or the widget would scroll by it as well.
    if (lines == 0) {
        return nullptr;
    }
    const QPointF location = mapFromGlobal(event->globalPosition());
    const QSizeF cell = cellSize(*this);
    // The inner max keeps the upper bound from falling below 0 on an empty grid, which clamp does
    // not allow.
    const int column =
        std::clamp(static_cast<int>(location.x() / cell.width()), 0, std::max(0, columns() - 1));
    const int row = std::clamp(static_cast<int>(location.y() / cell.height()), 0, std::max(0, rows() - 1));
    onScroll(lines > 0, static_cast<int>(std::abs(lines)), column, row);
    return nullptr;
}

} // namespace corvanta
