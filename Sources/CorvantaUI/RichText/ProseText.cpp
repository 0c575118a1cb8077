/*
 * Shows a text through a QTextDocument and does for it what a label would: wrapping, links,
 * selection and copying. Layout is put off until a size, a paint or a hit test needs it, and
 * layOut is the one place that sets the document's width. Measured heights are kept until the
 * font, style, margins or wrapping change. Measuring may leave the document at a width other than
 * the widget's, so painting and mouse handling go through origin, which lays it out for the
 * present width and says where the text begins.
 */
#include "CorvantaUI/RichText/ProseText.h"

#include "CorvantaUI/RichText/LinkTint.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocumentFragment>
#include <cmath>

namespace corvanta {

ProseText::ProseText(const QString& text, Qt::TextFormat format, QWidget* parent)
    : QWidget(parent), text_(text), format_(format) {
    // A layout calls heightForWidth only where the policy has this flag; setWordWrap keeps it in
    // step with wrapping.
    auto policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Everything the layout depends on goes in before the text: the document has no layout yet, so
    // none of it lays anything out.
    document_.setUndoRedoEnabled(false);
    document_.setDocumentMargin(0);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    document_.setDefaultTextOption(option);
    document_.setDefaultFont(font());
    if (format_ == Qt::RichText)
        document_.setHtml(text_);
    else if (format_ == Qt::MarkdownText)
        document_.setMarkdown(text_);
    else
        document_.setPlainText(text_);
    // What a label tells assistive technology: its text, without markup.
    setAccessibleName(document_.toPlainText());
}

void ProseText::setWordWrap(bool on) {
    if (wrap_ == on)
        return;
    wrap_ = on;
    auto option = document_.defaultTextOption();
    option.setWrapMode(on ? QTextOption::WordWrap : QTextOption::NoWrap);
    document_.setDefaultTextOption(option);
    auto policy = sizePolicy();
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    forgetMeasures();
}

void ProseText::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
    flags_ = flags;
    setFocusPolicy(flags ? Qt::ClickFocus : Qt::NoFocus);
    // Without tracking, moves arrive only while a button is down, and the hand cursor over a link
    // would not show.
    setMouseTracking(linksActive());
    if (selectable())
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
    if (!selectable() && !selection_.isNull()) {
        selection_ = {};
        update();
    }
}

bool ProseText::selectable() const {
    return flags_ & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

bool ProseText::linksActive() const {
    return flags_ & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

QString ProseText::selectedText() const {
    return selection_.hasSelection() ? selection_.selection().toPlainText() : QString();
}

void ProseText::selectAll() {
    if (!selectable())
        return;
    selection_ = QTextCursor(&document_);
    selection_.select(QTextCursor::Document);
    update();
}

// laidOutWidth_ stays, because the width still stands and the document lays itself out anew when
// its font or text option changes. updateGeometry makes the parent layout ask for sizes again.
void ProseText::forgetMeasures() {
    heights_.fill({});
    updateGeometry();
    update();
}

// Stops at 0, as a negative width tells the document not to wrap: 15 pixels with margins of 10 on
// both sides give 0, not -5.
int ProseText::textWidthFor(int width) const {
    auto margins = contentsMargins();
    return std::max(0, width - margins.left() - margins.right());
}

void ProseText::layOut(int textWidth) const {
    if (laidOut_ && laidOutWidth_ == textWidth)
        return;
    // Before the first layout this only records the width; asking for the size then lays out once.
    document_.setTextWidth(textWidth);
    laidOut_ = true;
    laidOutWidth_ = textWidth;
}

// Recent answers are kept in a ring that overwrites the oldest, keyed by the full widget width and
// with the margins included. An answer from the ring lays nothing out, so the document may stand
// at another width: after 300 and then 500, asking for 300 again leaves it at 500. Unwrapped text
// answers -1, Qt's sign that height does not depend on width.
int ProseText::heightForWidth(int width) const {
    if (!wrap_)
        return -1;
    for (const auto& measured : heights_)
        if (measured.width == width)
            return measured.height;
    layOut(textWidthFor(width));
    auto margins = contentsMargins();
    auto height = static_cast<int>(std::ceil(document_.size().height())) + margins.top() + margins.bottom();
    heights_[next_] = {width, height};
    next_ = (next_ + 1) % heights_.size();
    return height;
}

QSize ProseText::sizeHint() const {
    auto margins = contentsMargins();
    auto extra = QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (!wrap_) {
        layOut(-1);
        auto size = document_.size();
        return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))) +
               extra;
    }
    // A wrapped text has no natural width: the width it was last laid out at is the best guess of the one
    // it gets. Before any, an estimate, so that asking lays nothing out at a width that is never used.
    if (laidOut_ && laidOutWidth_ >= 0) {
        // textWidthFor takes these margins off again, so heightForWidth meets the width the
        // document already has and causes no new layout. The -1 left by unwrapped text does not
        // get here.
        auto width = static_cast<int>(laidOutWidth_) + extra.width();
        return QSize(width, heightForWidth(width));
    }
    auto metrics = fontMetrics();
    auto width = metrics.averageCharWidth() * 80;
    auto characters = static_cast<double>(document_.characterCount()) * metrics.averageCharWidth();
    // The lines needed if all characters ran on, plus one for each further block. With an average
    // character of 7 pixels the width is 560; 200 characters need 1400, so 2.5 rounds up to 3, and
    // 4 blocks make 3 + 4 - 1 = 6 lines.
    auto lines = std::max(1, static_cast<int>(std::ceil(characters / std::max(width, 1))) +
                                 document_.blockCount() - 1);
    return QSize(width, lines * metrics.lineSpacing()) + extra;
}

QSize ProseText::minimumSizeHint() const {
    auto margins = contentsMargins();
    // Wrapped text may shrink to one line, while unwrapped text needs its full height. sizeHint
    // includes the margins, so they come off here before being added once below.
    auto height = wrap_ ? fontMetrics().height() : sizeHint().height() - margins.top() - margins.bottom();
    return QSize(margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QPointF ProseText::origin() const {
    auto rect = QRectF(contentsRect());
    layOut(wrap_ ? textWidthFor(width()) : -1);
    // A label centres its text in any height beyond the text's own.
    auto extra = std::max(rect.height() - document_.size().height(), 0.0);
    // With 50 pixels of room, a text 20 high starts 15 down; a text taller than the room starts at
    // the top. The corner is rounded down to a whole pixel.
    return QRectF(rect.x(), rect.y() + extra / 2, rect.width(), rect.height()).toAlignedRect().topLeft();
}

void ProseText::paintEvent(QPaintEvent* event) {
    // The document read its links in the application's link colour when it was made.
    if (auto link = palette().color(QPalette::Link); link != linkColour_) {
        tintLinks(document_, link);
        linkColour_ = link;
    }
    QPainter painter(this);
    auto at = origin();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document draws in the palette's Text colour, while a widget's own text colour is that of
    // its foreground role, so that one is copied over.
    if (foregroundRole() != QPalette::Text)
        context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    if (selection_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selected;
        selected.cursor = selection_;
        selected.format.setBackground(palette().brush(QPalette::Highlight));
        selected.format.setForeground(palette().brush(QPalette::HighlightedText));
        context.selections.append(selected);
    }
    painter.setClipRect(contentsRect());
    painter.translate(at);
    // The painter has moved by the origin, so the area to repaint moves back by it: with an origin
    // 15 down, widget row 15 is document row 0.
    context.clip = QRectF(event->rect()).translated(-at);
    document_.documentLayout()->draw(&painter, context);
}

// A fuzzy hit gives the nearest position for a point beside the text, so a drag past a line's end
// still selects.
int ProseText::positionAt(const QPoint& point) const {
    auto at = origin();
    return document_.documentLayout()->hitTest(QPointF(point) - at, Qt::FuzzyHit);
}

QString ProseText::linkAt(const QPoint& point) const {
    auto at = origin();
    return document_.documentLayout()->anchorAt(QPointF(point) - at);
}

void ProseText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressedLink_ = linksActive() ? linkAt(event->position().toPoint()) : QString();
    if (selectable()) {
        auto position = positionAt(event->position().toPoint());
        selection_ = QTextCursor(&document_);
        if (position >= 0)
            selection_.setPosition(position);
        selecting_ = true;
        update();
    }
    event->accept();
}

void ProseText::mouseMoveEvent(QMouseEvent* event) {
    auto point = event->position().toPoint();
    if (linksActive() && !linkAt(point).isEmpty())
        setCursor(Qt::PointingHandCursor);
    else if (selectable())
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        auto position = positionAt(point);
        if (position >= 0 && position != selection_.position()) {
            // The anchor stays where the press put it: pressed at 5 and dragged to 12, the text
            // between them is selected, and dragging back to 5 selects nothing.
            selection_.setPosition(position, QTextCursor::KeepAnchor);
            update();
        }
    }
    event->accept();
}

void ProseText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    event->accept();
    // A drag that selected text is no click on a link, even if it ended on the link it began on.
    if (selection_.hasSelection()) {
        pressedLink_.clear();
        if (QGuiApplication::clipboard()->supportsSelection())
            copy(QClipboard::Selection);
        return;
    }
    auto link = std::exchange(pressedLink_, QString());
    // Last: the host may replace this view in answer.
    if (!link.isEmpty() && linkAt(event->position().toPoint()) == link)
        emit linkActivated(link);
}

void ProseText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selectable()) {
        // Qt's own handler passes the event to mousePressEvent, so text that cannot be selected
        // treats it as another press.
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    auto position = positionAt(event->position().toPoint());
    if (position < 0)
        return;
    selection_ = QTextCursor(&document_);
    selection_.setPosition(position);
    selection_.select(QTextCursor::WordUnderCursor);
    update();
    event->accept();
}

void ProseText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && selection_.hasSelection()) {
        copy(QClipboard::Clipboard);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && selectable()) {
        selectAll();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProseText::contextMenuEvent(QContextMenuEvent* event) {
    auto link = linksActive() ? linkAt(event->pos()) : QString();
    if (!selectable() && link.isEmpty()) {
        event->ignore();
        return;
    }
    // popup returns at once, so the menu outlives this call: it deletes itself on closing, and its
    // action holds its own copy of the link.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (selectable()) {
        auto* copyAction = menu->addAction(tr("&Copy"), this, [this] { copy(QClipboard::Clipboard); });
        copyAction->setShortcut(QKeySequence::Copy);
        copyAction->setEnabled(selection_.hasSelection());
    }
    if (!link.isEmpty())
        menu->addAction(tr("Copy &Link Location"), this,
                        [link] { QGuiApplication::clipboard()->setText(link); });
    if (selectable()) {
        menu->addSeparator();
        auto* all = menu->addAction(tr("Select All"), this, [this] { selectAll(); });
        all->setShortcut(QKeySequence::SelectAll);
    }
    menu->popup(event->globalPos());
    event->accept();
}

void ProseText::focusOutEvent(QFocusEvent* event) {
    // One selection at a time, as among labels: focus going elsewhere takes it, while a switch of window
    // or this text's own menu leaves it.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason &&
        selection_.hasSelection()) {
        selection_.clearSelection();
        update();
    }
    QWidget::focusOutEvent(event);
}

void ProseText::copy(QClipboard::Mode mode) const {
    if (!selection_.hasSelection())
        return;
    auto fragment = selection_.selection();
    auto* data = new QMimeData;
    data->setText(fragment.toPlainText());
    if (format_ != Qt::PlainText)
        data->setHtml(fragment.toHtml());
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(data, mode);
}

void ProseText::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
        // The document keeps a font of its own, so a new widget font has to be passed on.
        // MarkdownText relies on this when it sets a heading's weight after construction.
        document_.setDefaultFont(font());
        forgetMeasures();
        break;
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        forgetMeasures();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

} // namespace corvanta
