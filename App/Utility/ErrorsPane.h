#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QUrl;

namespace corvanta {

class ErrorLog;
class ObservableDefaults;
class SelectableTextView;

// The Messages tab: the application's log of errors and notes as one selectable text, newest first,
// with "Copy all" and "Clear". While the window is visible the log counts as read, so the tab's unread
// badge stays at zero. Messages quote outside text: they are drawn as text, and a link in them goes
// only to `openLink`.
class ErrorsPane : public QWidget {
    Q_OBJECT
public:
    ErrorsPane(bool isVisible, ErrorLog& log, ObservableDefaults& defaults,
               std::function<void(const QUrl&)> openLink, QWidget* parent = nullptr);

    // Whether the main window is visible to the user.
    void setWindowVisible(bool isVisible);

    // The log's lines, oldest first, each its time of day, a space and its message, one empty line
    // between two entries: what "Copy all" puts on the clipboard.
    static QString copiedText(const ErrorLog& log);
    void copyAll();

    QPushButton* copyButton() const { return copy_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* emptyNotice() const { return empty_; }
    SelectableTextView* textView() const { return text_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void markReadWhenSeen();

    bool isVisible_;
    ErrorLog& log_;
    ObservableDefaults& defaults_;
    // The newest entry's id while the window is visible, none while it is hidden; the log is marked
    // read whenever it changes.
    std::optional<std::optional<std::int64_t>> observed_;
    QPushButton* copy_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* empty_ = nullptr;
    SelectableTextView* text_ = nullptr;
};

} // namespace corvanta
