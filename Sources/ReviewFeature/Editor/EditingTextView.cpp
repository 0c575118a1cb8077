/*
 * Maps key presses in a plain-text editor to line commands and draws what surrounds the text:
 * column guides, whitespace marks and the margin for a ruler. One mapping, lineCommand, serves two
 * moments: event claims a key before application shortcuts see it, and keyPressEvent then runs the
 * command. Painting goes in layers, guides below the text and marks above it. Tab stops depend on
 * the font and the ruler's place on the widget's size, so changeEvent and resizeEvent work them
 * out again.
 */
#include "ReviewFeature/Editor/EditingTextView.h"

#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUI/Terminal/CodeFont.h"
#include "ReviewFeature/Editor/LineNumberRuler.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

namespace corvanta {

namespace {

// The modifiers a command compares; keypad and group-switch bits are left out.
constexpr Qt::KeyboardModifiers commandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Keys that application shortcuts might also claim; the focused editor takes them first.
bool isShortcutLike(EditingTextView::LineCommand command) {
    using enum EditingTextView::LineCommand;
    // Tab, Backtab and Return are left out. keyPressEvent uses the same test to choose which keys
    // a read-only view passes to the base class.
    return command == toggleComment || command == duplicate || command == deleteLines || command == moveUp ||
           command == moveDown;
}

} // namespace

EditingTextView::EditingTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(defaultTerminalFont());
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lines wrap at the widget's width, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab has to arrive as a key press for the tab command, not move the focus on.
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
}

std::optional<EditingTextView::LineCommand> EditingTextView::lineCommand(const QKeyEvent& event) {
    // The modifiers are compared for equality, so Ctrl+Shift+D is not taken for Ctrl+D. The mask
    // lets Enter on the keypad, which carries a keypad bit, still count as a newline.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & commandModifiers;
    switch (event.key()) {
    case Qt::Key_Tab:
        if (modifiers == Qt::NoModifier)
            return LineCommand::tab;
        break;
    case Qt::Key_Backtab:
        // Shift+Tab arrives as Backtab with Shift set.
        if (modifiers == Qt::ShiftModifier || modifiers == Qt::NoModifier)
            return LineCommand::backtab;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Return would otherwise put a line separator (U+2028) into the code.
        if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)
            return LineCommand::newline;
        break;
    case Qt::Key_Slash:
        if (modifiers == Qt::ControlModifier)
            return LineCommand::toggleComment;
        break;
    case Qt::Key_D:
        if (modifiers == Qt::ControlModifier)
            return LineCommand::duplicate;
        break;
    case Qt::Key_K:
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
            return LineCommand::deleteLines;
        break;
    case Qt::Key_Up:
        if (modifiers == Qt::AltModifier)
            return LineCommand::moveUp;
        break;
    case Qt::Key_Down:
        if (modifiers == Qt::AltModifier)
            return LineCommand::moveDown;
        break;
    default:
        break;
    }
    return std::nullopt;
}

void EditingTextView::perform(LineCommand command) {
    switch (command) {
    case LineCommand::tab:
        insertTab();
        break;
    case LineCommand::backtab:
        insertBacktab();
        break;
    case LineCommand::newline:
        insertNewline();
        break;
    case LineCommand::toggleComment:
        toggleComment();
        break;
    case LineCommand::duplicate:
        duplicateLines();
        break;
    case LineCommand::deleteLines:
        deleteLines();
        break;
    case LineCommand::moveUp:
        moveLines(true);
        break;
    case LineCommand::moveDown:
        moveLines(false);
        break;
    }
}

bool EditingTextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto command = lineCommand(*static_cast<QKeyEvent*>(event));
        if (command && isShortcutLike(*command)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // triggering a shortcut; keyPressEvent then performs the command.
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void EditingTextView::keyPressEvent(QKeyEvent* event) {
    auto command = lineCommand(*event);
    // A read-only view leaves Tab and Return to the base class, which changes no text either.
    if (!command || (isReadOnly() && !isShortcutLike(*command))) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    perform(*command);
    event->accept();
}

void EditingTextView::applyTabWidth(std::optional<int> width) {
    // A missing width or one below 1 keeps the interval set before.
    if (!width || *width < 1)
        return;
    // Stored before the early return below, since changeEvent needs it to work out the interval
    // for a new font.
    tabWidth_ = width;
    // A width of 4 with spaces 8 pixels wide gives a tab stop every 32 pixels.
    const qreal interval = *width * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    if (tabStopDistance() == interval)
        return;
    setTabStopDistance(interval);
}

bool EditingTextView::drawsColumnGuides() const {
    // Guides sit at multiples of the space width, which match columns only when all characters are
    // equally wide. QFontInfo describes the font really in use, which may differ from the one
    // asked for.
    return QFontInfo(font()).fixedPitch();
}

// Visits the blocks from top to bottom with their bounds in viewport coordinates; a visitor
// returns false to stop early. Hidden blocks are passed over without a visit.
void EditingTextView::forEachVisibleBlock(
    const std::function<bool(const QTextBlock&, const QRectF&)>& visit) const {
    const QPointF offset = contentOffset();
    const qreal height = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF bounds = blockBoundingGeometry(block).translated(offset);
        // Blocks come in order, so the first one below the viewport ends the walk, whatever the
        // document's length.
        if (bounds.top() > height)
            break;
        if (block.isVisible() && !visit(block, bounds))
            break;
    }
}

void EditingTextView::setRuler(LineNumberRuler* ruler) {
    ruler_ = ruler;
    layOutRuler();
}

LineNumberRuler* EditingTextView::ruler() const {
    return ruler_;
}

void EditingTextView::layOutRuler() {
    // Without a ruler the width is 0 and the margin closes again. The ruler's width is read only
    // here, so a change of it shows after the next call.
    const int width = ruler_ ? ruler_->pixelWidth() : 0;
    setViewportMargins(width, 0, 0, 0);
    if (ruler_) {
        const QRect contents = contentsRect();
        ruler_->setGeometry(QRect(contents.left(), contents.top(), width, contents.height()));
    }
}

void EditingTextView::paintEvent(QPaintEvent* event) {
    // The marks' positions come from the lines' shaping, which the text's own drawing releases, so
    // they are taken first and drawn over the text afterwards.
    whitespace_.collectMarks(*this, event->rect());
    {
        // The braces end this painter before the base class opens its own: a widget can have only
        // one active painter at a time.
        QPainter painter(viewport());
        drawColumnGuides(painter, event->rect());
    }
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    whitespace_.drawCollectedMarks(painter, CodeStyle::whitespaceNSColour(palette()));
}

void EditingTextView::drawColumnGuides(QPainter& painter, const QRect& exposed) const {
    if (!drawsColumnGuides())
        return;
    const qreal spaceWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    // A width of 0 would draw all the guides on top of each other at the left edge.
    if (spaceWidth <= 0)
        return;
    QColor separator = palette().color(QPalette::Text);
    separator.setAlphaF(0.12);
    // Text starts after the document's margin. With a margin of 4, no scroll offset and spaces 8
    // pixels wide, a guide at column 80 is drawn at 644.
    const qreal origin = contentOffset().x() + document()->documentMargin();
    for (int column : guideColumns)
        painter.fillRect(QRectF(origin + column * spaceWidth, exposed.top(), 1, exposed.height()), separator);
}

void EditingTextView::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so that the ruler is then placed for the new size.
    QPlainTextEdit::resizeEvent(event);
    layOutRuler();
}

void EditingTextView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // Tabs are a number of spaces wide, so a new font needs a new tab interval.
    if (event->type() == QEvent::FontChange && tabWidth_)
        applyTabWidth(tabWidth_);
}

} // namespace corvanta
