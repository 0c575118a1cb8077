#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaDomain/Reviews/ReviewThread.h"
#endif

#include <QString>
#include <QToolButton>
#include <vector>

namespace corvanta {

// Copies every unresolved conversation of a list, GitHub's and local findings' alike, with its file and
// line, to the clipboard as plain text in one press. Disabled while none is open.
class CopyReviewConversationsButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr const char* help =
        "Copy all unresolved local AI and GitHub conversations, with files and lines";

    explicit CopyReviewConversationsButton(std::vector<ReviewThread> threads, QWidget* parent = nullptr);

    // The caller's list as it draws it now, resolved conversations included.
    void setThreads(std::vector<ReviewThread> threads);
    const std::vector<ReviewThread>& threads() const { return threads_; }

    // The unresolved conversations, in their order.
    static std::vector<ReviewThread> open(const std::vector<ReviewThread>& threads);
    // "Copy <count> unresolved conversations".
    static QString accessibilityLabel(std::size_t count);
    // What a press puts on the clipboard.
    static QString copiedText(const std::vector<ReviewThread>& threads);

    // The press.
    void copy() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    std::vector<ReviewThread> threads_;
};

} // namespace corvanta
