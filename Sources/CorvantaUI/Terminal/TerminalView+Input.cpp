/*
 * Turns Qt key, mouse, wheel, focus and clipboard events into input for the program or into
 * changes of the view's own selection and scroll position. Keys and mouse reports are handed to
 * libvterm, which encodes them for the modes the program has set and returns the bytes through the
 * output callback; pasted and input-method text is sent as UTF-8. Mouse events first ask
 * mouseReportsNow who owns them, and reportingPress_ then holds that choice until the buttons are
 * released. Selections are kept in buffer rows, so they stay on their text while output scrolls.
 */
#include "CorvantaUI/Terminal/TerminalView.h"
#include "CorvantaUI/Terminal/TerminalViewDelegate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vterm.h>

namespace corvanta {

namespace {

VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers) {
    int result = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier) {
        result |= VTERM_MOD_SHIFT;
    }
    if (modifiers & Qt::AltModifier) {
        result |= VTERM_MOD_ALT;
    }
    if (modifiers & Qt::ControlModifier) {
        result |= VTERM_MOD_CTRL;
    }
    return static_cast<VTermModifier>(result);
}

// The result VTERM_KEY_NONE tells keyPressEvent to use the event's text instead. keypad matters
// for Enter alone; the other keypad keys are treated like their main-block twins.
VTermKey keyOf(int key, bool keypad) {
    switch (key) {
    case Qt::Key_Return:
        return VTERM_KEY_ENTER;
    case Qt::Key_Enter:
        return keypad ? VTERM_KEY_KP_ENTER : VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab; keyPressEvent puts the Shift back.
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    // libvterm numbers function keys from 1, so Key_F5 gives 4 + 1 = 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    }
    return VTERM_KEY_NONE;
}

// Alt is part of the mask, so Ctrl+Shift+Alt+C does not match. The keypad flag is masked away and
// makes no difference.
bool isTerminalShortcut(const QKeyEvent& event) {
    const auto modifiers = event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    return modifiers == (Qt::ControlModifier | Qt::ShiftModifier) &&
           (event.key() == Qt::Key_C || event.key() == Qt::Key_V);
}

} // namespace

bool TerminalView::event(QEvent* event) {
    // Keys belong to the terminal; the application's own shortcuts use Ctrl+Shift inside it.
    if (event->type() == QEvent::ShortcutOverride) {
        // Qt sends ShortcutOverride before it looks for a matching shortcut, and accepting it
        // makes the key arrive as an ordinary key press. Ctrl+W is thus kept for the program,
        // while Ctrl+Shift+T stays with the application and Ctrl+Shift+C comes here.
        auto* key = static_cast<QKeyEvent*>(event);
        const auto modifiers = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        if (modifiers != (Qt::ControlModifier | Qt::ShiftModifier) || isTerminalShortcut(*key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Refusing to move the focus lets Tab and Shift+Tab reach keyPressEvent.
bool TerminalView::focusNextPrevChild(bool) {
    return false;
}

// Tries the view's own shortcuts first, then named keys, then plain text. libvterm's bytes come
// back through emitOutput, which sends them straight away because no feed is running.
void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (isTerminalShortcut(*event)) {
        event->key() == Qt::Key_C ? copy() : paste();
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ShiftModifier) {
        paste();
        return;
    }
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const VTermModifier modifiers = modifiersOf(event->modifiers());
    const VTermKey key = keyOf(event->key(), keypad);
    if (key == VTERM_KEY_TAB && event->key() == Qt::Key_Backtab) {
        vterm_keyboard_key(vterm_, key, static_cast<VTermModifier>(modifiers | VTERM_MOD_SHIFT));
    } else if (key != VTERM_KEY_NONE) {
        vterm_keyboard_key(vterm_, key, modifiers);
    } else {
        const QString text = event->text();
        if (text.isEmpty()) {
            // Some Ctrl+letter presses carry no text. The letter is then rebuilt from the key
            // code, Key_C giving 'a' + 2 = 'c', and libvterm applies Ctrl itself.
            if ((event->modifiers() & Qt::ControlModifier) && event->key() >= Qt::Key_A &&
                event->key() <= Qt::Key_Z) {
                vterm_keyboard_unichar(vterm_, static_cast<uint32_t>('a' + (event->key() - Qt::Key_A)),
                                       modifiers);
            } else {
                // Keys that produce nothing, such as Shift by itself, return here, before the
                // viewport would be moved back to the live screen.
                QWidget::keyPressEvent(event);
                return;
            }
        }
        // Going through UCS-4 joins surrogate pairs, so a character outside the basic plane is
        // sent once. An empty text, handled above, makes this loop do nothing.
        for (char32_t c : text.toUcs4()) {
            // Control characters already carry Ctrl; Shift is already in the character.
            int mods = modifiers & VTERM_MOD_ALT;
            // Ctrl+C usually arrives as 0x03 and is passed on unchanged; a printable character
            // with Ctrl held still needs the modifier.
            if ((modifiers & VTERM_MOD_CTRL) && c >= 0x20) {
                mods |= VTERM_MOD_CTRL;
            }
            vterm_keyboard_unichar(vterm_, c, static_cast<VTermModifier>(mods));
        }
    }
    // Typing brings the live screen back into view.
    if (scrolledBack_ != 0) {
        scrollViewport(-scrolledBack_);
    }
    event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    // Text still being composed is not passed on, just the committed part. Events without a commit
    // give an empty string, which send drops.
    const QByteArray text = event->commitString().toUtf8();
    send(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    event->accept();
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    // libvterm reports the focus change to the program if it has asked for such reports. The
    // cursor's row is repainted because the cursor is filled with focus and hollow without it.
    vterm_state_focus_in(state_);
    damageRows(cursorRow_, cursorRow_);
    QWidget::focusInEvent(event);
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    vterm_state_focus_out(state_);
    damageRows(cursorRow_, cursorRow_);
    QWidget::focusOutEvent(event);
}

// Finds the boundary between cells where a selection may start or end. The column may therefore
// equal columns_, the right edge of the last cell: with 80 columns of 8 pixels, x 20 gives 2 and x
// 700 gives 80. The row is a buffer row.
TerminalView::GridPoint TerminalView::gridPoint(QPointF position) const {
    const std::int64_t row = std::clamp(static_cast<std::int64_t>(std::floor(position.y() / cellHeight_)),
                                        std::int64_t{0}, static_cast<std::int64_t>(rows_ - 1));
    // A tiny bias keeps an x that lies exactly on a boundary (up to rounding) on that boundary.
    const int column =
        std::clamp(static_cast<int>(std::floor(position.x() / cellWidth_ + 1e-6)), 0, columns_);
    return GridPoint{viewportRow() + row, column};
}

bool TerminalView::mouseReportsNow(Qt::KeyboardModifiers modifiers) const {
    // Shift keeps the mouse for selection, as terminals do.
    return mouseMode_ != MouseMode::none && allowMouseReporting_ && !(modifiers & Qt::ShiftModifier);
}

// Rows and columns here are cell indexes, so both are clamped to the last cell, unlike in
// gridPoint.
void TerminalView::reportMouse(QMouseEvent* event, bool pressed, bool motion) {
    const int row = std::clamp(static_cast<int>(event->position().y() / cellHeight_), 0, rows_ - 1);
    const int column = std::clamp(static_cast<int>(event->position().x() / cellWidth_), 0, columns_ - 1);
    const VTermModifier modifiers = modifiersOf(event->modifiers());
    // Must come before the button call, which reports at the position libvterm last saw. For a
    // motion this call alone produces the report, if the mouse mode wants one.
    vterm_mouse_move(vterm_, row, column, modifiers);
    if (motion) {
        return;
    }
    int button = 0;
    switch (event->button()) {
    case Qt::LeftButton:
        button = 1;
        break;
    case Qt::MiddleButton:
        button = 2;
        break;
    case Qt::RightButton:
        button = 3;
        break;
    default:
        return;
    }
    vterm_mouse_button(vterm_, button, pressed, modifiers);
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (mouseReportsNow(event->modifiers())) {
        // Fixes the owner of the whole gesture: moves and the release still go to the program if
        // Shift is pressed halfway.
        reportingPress_ = true;
        reportMouse(event, true, false);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Ctrl+click is kept for links and starts no selection, even where there is no link.
    if (event->modifiers() & Qt::ControlModifier) {
        if (const auto link = linkAt(event->position()); link && delegate_) {
            delegate_->requestOpenLink(*this, *link);
        }
        return;
    }
    const GridPoint point = gridPoint(event->position());
    // Both ends are equal, so the selection is not active until a drag moves the extent.
    setSelection(Selection{point, point, true});
}

std::optional<std::string> TerminalView::linkAt(QPointF position) const {
    const GridPoint point = gridPoint(position);
    // A click needs the cell it fell in, so the column is worked out again with the last cell as
    // its limit.
    const int column = std::clamp(static_cast<int>(position.x() / cellWidth_), 0, columns_ - 1);
    std::vector<Cell> cells;
    lineCells(point.row, cells);
    // Column of every character of the row's text, so a match maps back to cells.
    QString text;
    std::vector<int> columnOf;
    for (int c = 0; c < columns_; ++c) {
        const Cell& cell = cells[static_cast<std::size_t>(c)];
        if (cell.width == 0) {
            continue;
        }
        const char32_t ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        const QString part = QString::fromUcs4(&ch, 1);
        text += part;
        // The match offsets count UTF-16 units. A character outside the basic plane takes two, and
        // both are mapped to its one column.
        columnOf.insert(columnOf.end(), static_cast<std::size_t>(part.size()), c);
    }
    static const QRegularExpression link(QStringLiteral("https?://[^\\s<>\"'`]+"));
    for (auto match = link.globalMatch(text); match.hasNext();) {
        const auto found = match.next();
        QString url = found.captured();
        while (!url.isEmpty() && QStringLiteral(".,;:!?)]}").contains(url.back())) {
            url.chop(1); // sentence punctuation after a link is not part of it
        }
        // The trim above stops at a slash at the latest, so url is not empty here and last cannot
        // fall before first.
        const auto first = static_cast<std::size_t>(found.capturedStart());
        const auto last = first + static_cast<std::size_t>(url.size()) - 1;
        if (column >= columnOf[first] && column <= columnOf[last]) {
            return url.toStdString();
        }
    }
    return std::nullopt;
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (reportingPress_ || (mouseMode_ == MouseMode::move && mouseReportsNow(event->modifiers()))) {
        // In click mode the program wants no motion, yet the event still ends here so that it does
        // not alter the selection.
        if (mouseMode_ != MouseMode::click) {
            reportMouse(event, true, true);
        }
        return;
    }
    // A word chosen by double click has dragging off, so moving the pointer afterwards leaves it
    // as it is.
    if (!(event->buttons() & Qt::LeftButton) || !selection_ || !selection_->dragging) {
        return;
    }
    Selection next = *selection_;
    next.extent = gridPoint(event->position());
    setSelection(next);
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (reportingPress_) {
        reportMouse(event, false, false);
        // At a release, buttons() holds the buttons still down. The gesture stays with the program
        // until the last one is up.
        reportingPress_ = event->buttons() != Qt::NoButton;
        return;
    }
    if (event->button() == Qt::LeftButton && selection_) {
        Selection next = *selection_;
        next.dragging = false;
        // Set directly, since the end points stay the same and there is no change to repaint or
        // announce.
        selection_ = next;
        // A click without a drag leaves an empty selection, which is dropped.
        if (!selectionActive()) {
            selection_.reset();
        }
    }
}

// Qt delivers this event in place of the second press, so a program that tracks the mouse has to
// get its press from here.
void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (mouseReportsNow(event->modifiers())) {
        reportingPress_ = true;
        reportMouse(event, true, false);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A double click selects the word under the pointer.
    const GridPoint point = gridPoint(event->position());
    std::vector<Cell> cells;
    lineCells(point.row, cells);
    // Columns outside the grid give false, which ends both loops below. The second half of a wide
    // character counts as part of a word, so the search does not stop in the middle of it.
    auto isWordCell = [&](int column) {
        if (column < 0 || column >= columns_) {
            return false;
        }
        const char32_t c = cells[static_cast<std::size_t>(column)].chars[0];
        const int width = cells[static_cast<std::size_t>(column)].width;
        static const QRegularExpression word(QStringLiteral("^[\\w./~:@%+=-]$"));
        return width == 0 || (c != 0 && c != U' ' && QString::fromUcs4(&c, 1).contains(word));
    };
    const int hit = std::min(static_cast<int>(event->position().x() / cellWidth_), columns_ - 1);
    if (!isWordCell(hit)) {
        return;
    }
    int from = hit;
    // to is exclusive: a word in cells 3 to 6 ends with from 3 and to 7. A double click inside
    // src/main.cpp takes the whole path, as slash and dot are word characters here.
    int to = hit + 1;
    while (isWordCell(from - 1)) {
        --from;
    }
    while (isWordCell(to)) {
        ++to;
    }
    setSelection(Selection{GridPoint{point.row, from}, GridPoint{point.row, to}, false});
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    double lines = 0;
    if (!event->pixelDelta().isNull()) {
        wheelPixels_ += event->pixelDelta().y();
        // Pixels short of a whole line are carried over: with rows of 16 pixels, 40 scroll two
        // lines and leave 8 for the next event. Truncation makes both directions behave alike.
        lines = std::trunc(wheelPixels_ / cellHeight_);
        wheelPixels_ -= lines * cellHeight_;
    } else {
        // One notch of an ordinary wheel is 120 units, so with three lines per notch it gives 3.
        lines = std::round(event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines());
    }
    event->accept();
    if (lines == 0) {
        return;
    }
    if (mouseReportsNow(event->modifiers())) {
        const QPointF position = event->position();
        const int row = std::clamp(static_cast<int>(position.y() / cellHeight_), 0, rows_ - 1);
        const int column = std::clamp(static_cast<int>(position.x() / cellWidth_), 0, columns_ - 1);
        const VTermModifier modifiers = modifiersOf(event->modifiers());
        vterm_mouse_move(vterm_, row, column, modifiers);
        // Buttons 4 and 5 are wheel up and wheel down. They are sent as presses without a release,
        // at most ten for one event.
        const int button = lines > 0 ? 4 : 5;
        for (int i = 0; i < std::min(std::abs(static_cast<int>(lines)), 10); ++i) {
            vterm_mouse_button(vterm_, button, true, modifiers);
        }
        return;
    }
    scrollViewport(static_cast<std::int64_t>(lines));
}

void TerminalView::copy() {
    // Without an active selection the clipboard keeps its content.
    const auto text = selectedText();
    if (!text) {
        return;
    }
    QApplication::clipboard()->setText(QString::fromStdString(*text));
}

void TerminalView::paste() {
    QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
        return;
    }
    // Line ends are typed as Return.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    // Has to follow the replacement of CR LF pairs. In the other order "a\r\nb" would hold two
    // Returns instead of one.
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const QByteArray bytes = text.toUtf8();
    vterm_keyboard_start_paste(vterm_);
    send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    vterm_keyboard_end_paste(vterm_);
}

// Actions are recognised by object name. Copy needs an active selection, paste is enabled whatever
// the clipboard holds, and other names are refused.
bool TerminalView::validateAction(const QAction& action) const {
    if (action.objectName() == QLatin1String("copy")) {
        return selectionActive();
    }
    return action.objectName() == QLatin1String("paste");
}

} // namespace corvanta
