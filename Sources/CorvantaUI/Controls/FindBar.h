#pragma once

// The find bar of the text views: a field over one text widget that marks every match of its query
// (case-insensitive) as it is typed, selects a match, finds the next one with Return (the previous with
// Shift+Return, both wrapping around) and closes with Escape or its Done button.
//
// Two ways of selecting while the user types. Without a pause each keystroke selects the match at or
// after the selection's start, so that a growing query extends the match it already has. With a pause
// (the editor's) a keystroke only marks the matches and starts a single-shot timer, restarted by the
// next keystroke; when it runs out the first match from the top is selected, unless the user moved the
// selection meanwhile. Either way the keyboard focus and the caret stay in the field, and a query
// without a match leaves the selection the user had.

#include <QList>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QTextDocument;
class QTimer;

namespace corvanta {

class FindBar : public QWidget {
    Q_OBJECT

public:
    // More matches than this are not marked: a one-letter query in a huge file would build a list as
    // long as the file. Finding the next match is not limited.
    static constexpr std::size_t markedMatchLimit = 10'000;

    // The text widget searched, through what both Qt text views offer.
    struct Target {
        QPointer<QWidget> widget;
        std::function<QTextDocument*()> document;
        std::function<QTextCursor()> cursor;
        std::function<void(const QTextCursor&)> setCursor; // also scrolls it into view
        std::function<void(const QList<QTextEdit::ExtraSelection>&)> setMarks;
    };
    static Target target(QTextEdit& view);
    static Target target(QPlainTextEdit& view);

    FindBar(Target target, std::optional<std::chrono::milliseconds> pause, QWidget* parent = nullptr);

    // Shows the bar with its query selected and the focus in the field.
    void open();
    // Hides the bar, drops the marks and gives the focus back to the text.
    void close();
    QLineEdit* field() const { return field_; }

    // Marks the query's matches again, after the text changed; a hidden bar marks nothing.
    void refreshMarks();
    // The matches of the query as marked, in document order.
    const QList<QTextEdit::ExtraSelection>& marks() const { return marks_; }

    // Selects the next (or previous) match after (before) the selection, wrapping around.
    void findNext(bool backwards = false);

    // Whether a paused find waits to run; running it now does what the timer would.
    bool hasPendingFind() const;
    void runPendingFind();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queryEdited();
    void selectFirstMatchFromTop();
    bool targetShows() const;

    Target target_;
    std::optional<std::chrono::milliseconds> pause_;
    QLineEdit* field_;
    QTimer* timer_;
    QList<QTextEdit::ExtraSelection> marks_;
    // The selection when the paused find was scheduled, as anchor and position.
    std::pair<int, int> selectionBefore_{0, 0};
};

} // namespace corvanta
