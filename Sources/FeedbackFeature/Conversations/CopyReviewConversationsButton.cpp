/*
 * A tool button that copies the unresolved conversations of its list as text. Label, enabled state
 * and copied text all pass through the same filter, `open`, so they agree on what counts. The list
 * is replaced as a whole through setThreads, which refreshes the button.
 */
#include "FeedbackFeature/Conversations/CopyReviewConversationsButton.h"

#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QEvent>

namespace corvanta {

CopyReviewConversationsButton::CopyReviewConversationsButton(std::vector<ReviewThread> threads,
                                                             QWidget* parent)
    : QToolButton(parent), threads_(std::move(threads)) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setCursor(Qt::PointingHandCursor);
    hoverHelp(this, QString::fromLatin1(help));
    connect(this, &QToolButton::clicked, this, [this] { copy(); });
    setIcon(SymbolIcons::icon("doc.on.doc", palette().color(QPalette::ButtonText)));
    refresh();
}

void CopyReviewConversationsButton::setThreads(std::vector<ReviewThread> threads) {
    threads_ = std::move(threads);
    // Must follow the assignment, since refresh counts from threads_.
    refresh();
}

// Returns copies, so the result does not depend on the list passed in.
std::vector<ReviewThread> CopyReviewConversationsButton::open(const std::vector<ReviewThread>& threads) {
    std::vector<ReviewThread> unresolved;
    for (const auto& thread : threads)
        if (!thread.isResolved)
            unresolved.push_back(thread);
    return unresolved;
}

QString CopyReviewConversationsButton::accessibilityLabel(std::size_t count) {
    return QStringLiteral("Copy %1 unresolved conversations").arg(count);
}

QString CopyReviewConversationsButton::copiedText(const std::vector<ReviewThread>& threads) {
    return QString::fromStdString(ReviewThread::digest(open(threads)));
}

void CopyReviewConversationsButton::copy() const {
    // Read afresh at the press: the copy matches the list given last.
    if (open(threads_).empty())
        return;
    // Reached only with something to copy: `copy` can be called directly, without the disabled
    // button in the way, and an empty list must leave the clipboard as it was.
    copyToPasteboard(copiedText(threads_));
}

void CopyReviewConversationsButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setIcon(SymbolIcons::icon("doc.on.doc", palette().color(QPalette::ButtonText)));
}

// With three conversations, one of them resolved, the count is 2: the name reads "Copy 2
// unresolved conversations" and the button is enabled. At 0 it is disabled.
void CopyReviewConversationsButton::refresh() {
    const auto count = open(threads_).size();
    setAccessibleName(accessibilityLabel(count));
    setEnabled(count > 0);
}

} // namespace corvanta
