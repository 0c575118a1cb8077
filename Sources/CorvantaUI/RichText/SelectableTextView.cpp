/*
 * Puts a find bar above a read-only browser with no spacing between them and passes clicked links
 * to a callback. The browser holds the shown document, while the last rich text is kept apart so
 * that an equal update can return early. A new text replaces the document, refreshes the find
 * bar's marks, then puts the selection back if it still fits. Find commands go to the bar, which
 * was built on the browser.
 */
#include "CorvantaUI/RichText/SelectableTextView.h"

#include "CorvantaUI/Controls/FindBar.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace corvanta {

SelectableTextView::SelectableTextView(std::function<void(const QUrl&)> openLink, QWidget* parent)
    : QWidget(parent), view_(new QTextBrowser), findBar_(new FindBar(FindBar::target(*view_), std::nullopt)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(findBar_);
    layout->addWidget(view_);
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With link opening on, a click would make the browser load the target in place of the shown
    // text.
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

void SelectableTextView::showFindBar() {
    findBar_->open();
}

bool SelectableTextView::performTextFinderAction(TextFinderAction action) {
    // Ctrl+F is the menu's Find command, which reaches the view through the focus chain.
    if (action == TextFinderAction::showFindInterface)
        showFindBar();
    else
        findBar_->findNext(action == TextFinderAction::previousMatch);
    return true;
}

QLineEdit* SelectableTextView::findField() const {
    return findBar_->field();
}

void SelectableTextView::setText(const QString& richText) {
    // The flag lets a first empty text through, which would otherwise equal the initial text_ and
    // be skipped.
    if (hasText_ && richText == text_)
        return;
    // Both ends are read before setHtml, which replaces the contents they refer to.
    auto cursor = view_->textCursor();
    auto anchor = cursor.anchor();
    auto position = cursor.position();
    text_ = richText;
    hasText_ = true;
    view_->setHtml(richText);
    findBar_->refreshMarks();
    // The count includes the final paragraph separator: "abc" counts 4, so 3 is the last valid
    // position and a selection reaching 4 is dropped.
    auto length = view_->document()->characterCount() - 1;
    if (std::max(anchor, position) <= length) {
        auto restored = view_->textCursor();
        // Setting the anchor first, then moving with KeepAnchor, preserves the direction of a
        // selection dragged backwards.
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        view_->setTextCursor(restored);
    }
}

} // namespace corvanta
