/*
 * Shows one hunk in a frameless text edit and reports the height it needs at a width. The same
 * fill function lays out the visible document and the measurer's, which keeps the measured height
 * in step with the screen. Document positions match indexes in the plain text, so a selection can
 * be cut straight from that string. Left clicks are tested against the gutter first and reach the
 * text edit only when they toggle nothing. Gutter lengths and changed lines are set separately
 * from the text, so the caller has to keep them matched to it.
 */
#include "ReviewFeature/Diff/DiffHunkTextView.h"

#include "ReviewFeature/Diff/DiffHunkClipboard.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

namespace corvanta {

DiffHunkTextView::DiffHunkTextView(QWidget* parent)
    : QTextEdit(parent), measurer_(std::make_shared<HunkMeasurer>()) {
    setReadOnly(true);
    // Comes after setReadOnly, which picks interaction flags of its own and would drop selection
    // by keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    // The review screen shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Refilling the document destroys the selection, so its two ends are saved as numbers and put back
// afterwards. That is done only for identical characters; in other text the old positions could
// point at different code or past the end.
void DiffHunkTextView::setHunk(const StyledText& text, const QFont& font, qreal gutterWidth) {
    if (hasText_ && text == text_ && font == font_ && gutterWidth == gutterWidth_)
        return;
    QString plain = text.plainText();
    const bool sameCharacters = hasText_ && plain == plain_;
    const QTextCursor kept = textCursor();
    // Plain integers, because the saved cursor itself is moved by the edits that fill makes.
    const int anchor = kept.anchor();
    const int position = kept.position();

    text_ = text;
    plain_ = std::move(plain);
    font_ = font;
    gutterWidth_ = gutterWidth;
    hasText_ = true;
    measured_.reset();
    // The widget's font becomes the document's default font on a font change: keep them one.
    setFont(font_);
    HunkMeasurer::fill(*document(), text_, font_, gutterWidth_);
    if (sameCharacters) {
        QTextCursor cursor(document());
        cursor.setPosition(anchor);
        // Anchor first and then position with KeepAnchor, so a selection dragged backwards keeps
        // its direction.
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    updateGeometry();
}

// Line numbers count from 0, as block numbers do. The result is in characters, unlike
// gutterWidth_, which is a layout distance.
qsizetype DiffHunkTextView::gutterOf(int line) const {
    return line >= 0 && line < static_cast<int>(lineGutters_.size())
               ? lineGutters_[static_cast<std::size_t>(line)]
               : gutterLength_;
}

// Cuts from plain_ and not from the document, so control characters drawn as visible marks are
// copied as they were given.
QString DiffHunkTextView::selectedCode() const {
    const QTextCursor cursor = textCursor();
    return DiffHunkClipboard::stripped(plain_, cursor.selectionStart(), cursor.selectionEnd(), lineGutters_,
                                       gutterLength_);
}

QMimeData* DiffHunkTextView::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(selectedCode());
    return data;
}

// Finds the block with a fuzzy hit test, then the visual line inside it, then the character under
// x. The character must lie within the line's gutter and the line must be in changedLines_; with a
// gutter of 6, offsets 0 to 5 qualify and 6 is already code.
std::optional<int> DiffHunkTextView::toggleableLineAt(const QPoint& point) const {
    // The character under the point, not the caret position nearest to it.
    const QPointF documentPoint =
        QPointF(point) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    auto* layout = document()->documentLayout();
    if (layout == nullptr)
        return std::nullopt;
    // A fuzzy hit gives the nearest position even for a point beside the text, so it serves only
    // to pick the block.
    const int hit = layout->hitTest(documentPoint, Qt::FuzzyHit);
    if (hit < 0)
        return std::nullopt;
    const QTextBlock block = document()->findBlock(hit);
    if (!block.isValid() || block.layout() == nullptr)
        return std::nullopt;
    const QRectF blockRect = layout->blockBoundingRect(block);
    const QPointF inBlock = documentPoint - blockRect.topLeft();
    int offset = -1;
    const QTextLayout* textLayout = block.layout();
    // A wrapped block has several visual lines. Offsets count from the start of the block, so a
    // continuation line normally starts beyond the gutter.
    for (int index = 0; index < textLayout->lineCount(); ++index) {
        const QTextLine line = textLayout->lineAt(index);
        if (inBlock.y() >= line.y() && inBlock.y() < line.y() + line.height()) {
            if (inBlock.x() < line.x() || inBlock.x() >= line.x() + line.naturalTextWidth())
                return std::nullopt; // beside the text: no character there
            offset = line.xToCursor(inBlock.x(), QTextLine::CursorOnCharacter);
            break;
        }
    }
    const int lineNumber = block.blockNumber();
    // The block's length includes its closing separator, which is no character to click on.
    if (offset < 0 || offset >= block.length() - 1 || offset >= gutterOf(lineNumber))
        return std::nullopt;
    if (!changedLines_.contains(lineNumber))
        return std::nullopt;
    return lineNumber;
}

// Returns true for a toggleable line even when no action is set, so the click is used up either
// way.
bool DiffHunkTextView::toggleAt(const QPoint& point) {
    auto line = toggleableLineAt(point);
    if (!line)
        return false;
    if (onToggleLine_)
        onToggleLine_(*line);
    return true;
}

void DiffHunkTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && toggleAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void DiffHunkTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a click too: it toggles again and selects no word.
    if (event->button() == Qt::LeftButton && toggleAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

// Null is refused, so measurer_ always points to a measurer and heightForWidth needs no check.
void DiffHunkTextView::setMeasurer(std::shared_ptr<HunkMeasurer> measurer) {
    if (!measurer || measurer == measurer_)
        return;
    measurer_ = std::move(measurer);
    measured_.reset();
}

// Remembers one width and its height until the text or the measurer changes. A shared measurer may
// have been filled by another view since, and this saves filling it again. A width of 0 or less
// gives -1 and is not remembered.
int DiffHunkTextView::heightForWidth(int width) const {
    if (measured_ && measured_->first == width)
        return measured_->second;
    auto height = measurer_->height(text_, font_, gutterWidth_, width);
    if (!height)
        return -1;
    // Rounded up so the last line is not cut: 40.2 becomes 41.
    measured_ = std::pair{width, static_cast<int>(std::ceil(*height))};
    return measured_->second;
}

// Assumes a width of at least 100, since a view not laid out yet may be so narrow that wrapping
// makes it far too tall.
QSize DiffHunkTextView::sizeHint() const {
    int width = std::max(this->width(), 100);
    return {width, std::max(heightForWidth(width), 0)};
}

// Lets a layout go below the scroll area's own minimum, which could be taller than a short hunk.
QSize DiffHunkTextView::minimumSizeHint() const {
    return {0, 0};
}

} // namespace corvanta
