/*
 * Shows rich text read-only in a text browser, under a find bar that stays hidden until the
 * platform's Find shortcut. Clicked links go to the callback and never navigate the browser.
 * Typing in the field and pressing Return both end in find, which keeps its place in the browser's
 * own text cursor: the selected match is where the next search begins.
 */
#include "TerminalUI/RichText/SelectableTextView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

SelectableTextView::SelectableTextView(std::function<void(const QUrl&)> openLink, QWidget* parent)
    : QWidget(parent), view_(new QTextBrowser), findBar_(new QWidget), findField_(new QLineEdit) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* barLayout = new QHBoxLayout(findBar_);
    barLayout->setContentsMargins(6, 4, 6, 4);
    findField_->setPlaceholderText("Find");
    findField_->setClearButtonEnabled(true);
    auto* done = new QToolButton;
    done->setText("Done");
    barLayout->addWidget(findField_, 1);
    barLayout->addWidget(done);
    findBar_->hide();
    layout->addWidget(findBar_);
    layout->addWidget(view_);
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    // Active only while the focus is in this widget or its children, so several such views in one
    // window do not compete for the key.
    findShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, this, &SelectableTextView::showFindBar);
    findField_->installEventFilter(this);
    auto close = [this] { closeFindBar(); };
    connect(done, &QToolButton::clicked, this, close);
    connect(findField_, &QLineEdit::textEdited, this, [this] { find(true); });
    connect(findField_, &QLineEdit::returnPressed, this, [this] { find(false); });
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With links opened by the browser itself, a click would load the target in place of the text;
    // off, it just emits anchorClicked.
    view_->setOpenLinks(false);
    view_->setOpenExternalLinks(false);
    view_->setFrameShape(QFrame::NoFrame);
    view_->viewport()->setAutoFillBackground(false);
    view_->setAttribute(Qt::WA_TranslucentBackground);
    view_->setLineWrapMode(QTextEdit::WidgetWidth);
    view_->document()->setDocumentMargin(8);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(view_, &QTextBrowser::anchorClicked, this, [openLink = std::move(openLink)](const QUrl& url) {
        if (openLink && url.isValid())
            openLink(url);
    });
}

bool SelectableTextView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closeFindBar();
        // Consumed here, so that Escape does not also reach the field or a dialog around it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SelectableTextView::closeFindBar() {
    findBar_->hide();
    view_->setFocus();
}

void SelectableTextView::showFindBar() {
    findBar_->show();
    findField_->setFocus();
    findField_->selectAll();
}

void SelectableTextView::find(bool fromSelectionStart) {
    auto query = findField_->text();
    if (query.isEmpty())
        return;
    auto cursor = view_->textCursor();
    if (fromSelectionStart) {
        // Searching as the user types extends the current match rather than jumping past it.
        cursor.setPosition(cursor.selectionStart());
        // With "ab" matched at 10 to 12, typing "c" searches again from 10 and can find "abc"
        // there; from 12 it would be missed.
        view_->setTextCursor(cursor);
    }
    if (view_->find(query))
        return;
    // Nothing below the cursor, so search once more from the top. If that fails too, the cursor
    // goes back to where this search began.
    auto start = view_->textCursor();
    start.movePosition(QTextCursor::Start);
    view_->setTextCursor(start);
    if (!view_->find(query))
        view_->setTextCursor(cursor);
}

void SelectableTextView::setText(const QString& richText) {
    // Setting the HTML again would reset the selection. The flag lets the first call through even
    // if its text equals the initial value of text_.
    if (hasText_ && richText == text_)
        return;
    auto cursor = view_->textCursor();
    auto anchor = cursor.anchor();
    auto position = cursor.position();
    text_ = richText;
    hasText_ = true;
    view_->setHtml(richText);
    // The count includes the final paragraph separator: "abc" counts 4, and its last valid
    // position is 3.
    auto length = view_->document()->characterCount() - 1;
    if (std::max(anchor, position) <= length) {
        auto restored = view_->textCursor();
        // Anchor first, then position, which keeps the direction of the selection. It is restored
        // by offset, not by content, and dropped whole if either end lies beyond the new text.
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        view_->setTextCursor(restored);
    }
}

} // namespace corvanta
