/*
 * Searches one text view through the callbacks of a Target, so the same code serves both Qt text
 * classes. An edit of the field goes to queryEdited, which redraws the marks and then either
 * selects a match at once or records the selection and starts the timer that ends in
 * selectFirstMatchFromTop. Marks are extra selections, separate from the view's cursor, so
 * redrawing them leaves the selection alone. When the view is destroyed target_.widget turns null,
 * which is tested before the target's callbacks are used.
 */
#include "CorvantaUI/Controls/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

namespace corvanta {

namespace {

template <typename View> FindBar::Target makeTarget(View& view) {
    // The lambdas share this guarded pointer, which turns null with the view's destruction, so a
    // Target may outlive its view.
    QPointer<View> guarded(&view);
    return FindBar::Target{
        QPointer<QWidget>(guarded.data()),
        [guarded]() -> QTextDocument* { return guarded ? guarded->document() : nullptr; },
        [guarded] { return guarded ? guarded->textCursor() : QTextCursor(); },
        [guarded](const QTextCursor& cursor) {
            if (!guarded)
                return;
            guarded->setTextCursor(cursor);
            guarded->ensureCursorVisible();
        },
        [guarded](const QList<QTextEdit::ExtraSelection>& marks) {
            if (guarded)
                guarded->setExtraSelections(marks);
        },
    };
}

// Anchor and position stay apart, so the same range selected the other way round, (3, 7) against
// (7, 3), counts as a change.
std::pair<int, int> selectionOf(const QTextCursor& cursor) {
    return {cursor.anchor(), cursor.position()};
}

QColor markColour() {
    QColor colour(Qt::yellow);
    colour.setAlphaF(0.45);
    return colour;
}

} // namespace

FindBar::Target FindBar::target(QTextEdit& view) {
    return makeTarget(view);
}

FindBar::Target FindBar::target(QPlainTextEdit& view) {
    return makeTarget(view);
}

FindBar::FindBar(Target target, std::optional<std::chrono::milliseconds> pause, QWidget* parent)
    : QWidget(parent), target_(std::move(target)), pause_(pause), field_(new QLineEdit),
      timer_(new QTimer(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    field_->setPlaceholderText("Find");
    field_->setClearButtonEnabled(true);
    auto* done = new QToolButton;
    done->setText("Done");
    layout->addWidget(field_, 1);
    layout->addWidget(done);
    hide();
    timer_->setSingleShot(true);
    if (pause_)
        timer_->setInterval(*pause_);
    field_->installEventFilter(this);
    connect(done, &QToolButton::clicked, this, &FindBar::close);
    connect(field_, &QLineEdit::textChanged, this, &FindBar::queryEdited);
    connect(timer_, &QTimer::timeout, this, &FindBar::selectFirstMatchFromTop);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::open() {
    show();
    field_->setFocus();
    field_->selectAll();
    refreshMarks();
}

void FindBar::close() {
    // Without this a waiting find could still run if the bar were opened again before the pause
    // ends.
    timer_->stop();
    hide();
    marks_.clear();
    if (target_.widget) {
        target_.setMarks(marks_);
        target_.widget->setFocus();
    }
}

bool FindBar::hasPendingFind() const {
    return timer_->isActive();
}

void FindBar::runPendingFind() {
    if (!timer_->isActive())
        return;
    timer_->stop();
    selectFirstMatchFromTop();
}

void FindBar::refreshMarks() {
    marks_.clear();
    QTextDocument* document = target_.widget ? target_.document() : nullptr;
    const QString query = field_->text();
    // isHidden asks only about the bar itself, so a bar in a window not yet shown still gets its
    // marks.
    if (document && !query.isEmpty() && !isHidden()) {
        QTextCharFormat format;
        format.setBackground(markColour());
        QTextCursor found = document->find(query, 0);
        while (!found.isNull() && static_cast<std::size_t>(marks_.size()) < markedMatchLimit) {
            marks_.push_back(QTextEdit::ExtraSelection{found, format});
            // The search goes on after the end of the last match, so marks do not overlap: "aa" in
            // "aaaa" is marked at 0 and 2.
            found = document->find(query, found);
        }
    }
    if (target_.widget)
        target_.setMarks(marks_);
}

void FindBar::queryEdited() {
    timer_->stop();
    refreshMarks();
    const QString query = field_->text();
    if (query.isEmpty() || !target_.widget)
        return;
    if (pause_) {
        selectionBefore_ = selectionOf(target_.cursor());
        timer_->start();
        return;
    }
    // Searching as the user types extends the current match rather than jumping past it.
    QTextDocument* document = target_.document();
    // With "ab" selected from 10 to 12, typing "c" searches from 10, so an "abc" at 10 is found;
    // with no match from there on, the search starts over at 0.
    QTextCursor found = document->find(query, target_.cursor().selectionStart());
    if (found.isNull())
        found = document->find(query, 0);
    if (!found.isNull())
        target_.setCursor(found);
}

// isVisibleTo leaves aside whether the window itself is shown, but fails when the view or a parent
// below the window is hidden, as on a tab page at the back.
bool FindBar::targetShows() const {
    return !isHidden() && target_.widget && target_.widget->isVisibleTo(target_.widget->window());
}

void FindBar::selectFirstMatchFromTop() {
    const QString query = field_->text();
    if (query.isEmpty() || !targetShows())
        return;
    // A selection moved since the keystroke is the user's choice; the find does not override it.
    if (selectionOf(target_.cursor()) != selectionBefore_)
        return;
    const QTextCursor found = target_.document()->find(query, 0);
    // With nothing found the selection stays as it was.
    if (!found.isNull())
        target_.setCursor(found);
}

void FindBar::findNext(bool backwards) {
    const QString query = field_->text();
    if (query.isEmpty() || !target_.widget)
        return;
    timer_->stop();
    QTextDocument* document = target_.document();
    const QTextCursor cursor = target_.cursor();
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found =
        document->find(query, backwards ? cursor.selectionStart() : cursor.selectionEnd(), flags);
    // The backward wrap starts at the last cursor position. The character count includes the final
    // paragraph separator, so a document "abc" counts 4 and its last position is 3.
    if (found.isNull())
        found = document->find(query, backwards ? document->characterCount() - 1 : 0, flags);
    if (!found.isNull())
        target_.setCursor(found);
}

} // namespace corvanta
