/*
 * Turns typing, clicks and keys in the find bar into calls on three callbacks and displays the
 * find state it is given. The bar does no searching: edits go out through setQuery, steps through
 * moveFind, and results come back through showState. That method also sets hasTargets_, which
 * decides whether buttons, Return and the arrow keys may step. Escape is handled in two places,
 * one for the query field and one for the rest of the bar.
 */
#include "ReviewFeature/Diff/ReviewFindBar.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace corvanta {

namespace {

// The text is not drawn in the icon-only style but still names the button. The icon takes the
// parent's text colour at the moment of the call.
QToolButton* iconButton(const char* title, const char* symbol, const char* help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(SymbolIcons::icon(symbol, parent->palette().color(QPalette::WindowText)));
    button->setText(QString::fromUtf8(title));
    button->setAccessibleName(QString::fromUtf8(title));
    hoverHelp(button, QString::fromUtf8(help));
    return button;
}

} // namespace

ReviewFindBar::ReviewFindBar(Actions actions, const QFont& summaryFont, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(8, 4, 8, 4);

    auto* glass = new QLabel(this);
    glass->setPixmap(SymbolIcons::pixmap("magnifyingglass", 14, InterfaceColors::secondaryLabel(palette()),
                                         devicePixelRatioF()));
    glass->setAccessibleName(QString());
    layout->addWidget(glass, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Find in the diff"));
    field_->setFrame(false);
    // The filter sees key presses before the line edit does, so the arrows and Escape can be taken
    // from it.
    field_->installEventFilter(this);
    layout->addWidget(field_, 1, Qt::AlignVCenter);
    // textEdited fires for the user's edits and not for setText, so a query written by showState
    // is not sent back to the model.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (actions_.setQuery)
            actions_.setQuery(text.toStdString());
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { move(1); });

    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);
    QFont font = summaryFont;
    font.setStyleHint(QFont::Monospace); // digits keep their width as the count changes
    summary_->setFont(font);
    QPalette secondary = summary_->palette();
    secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    summary_->setPalette(secondary);
    layout->addWidget(summary_, 0, Qt::AlignVCenter);

    previous_ = iconButton("Previous match", "chevron.up", "The match before this one (up arrow)", this);
    next_ = iconButton("Next match", "chevron.down", "The match after this one (return or down arrow)", this);
    close_ = iconButton("Close find", "xmark", "Close the find bar and clear its highlights (Escape)", this);
    for (auto* button : {previous_, next_, close_})
        layout->addWidget(button, 0, Qt::AlignVCenter);
    connect(previous_, &QToolButton::clicked, this, [this] { move(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { move(1); });
    connect(close_, &QToolButton::clicked, this, [this] {
        if (actions_.onClose)
            actions_.onClose();
    });
    // Gives the summary and the step buttons a defined state before the first real one arrives.
    showState(DiffFindState{});
}

void ReviewFindBar::showState(const DiffFindState& state) {
    const QString query = QString::fromStdString(state.query);
    // setText moves the cursor to the end and drops the selection. Without this check, the state
    // that comes back after each keystroke would disturb typing in the middle of the query.
    if (field_->text() != query)
        field_->setText(query);
    summary_->setText(QString::fromStdString(DiffFind::summary(state)));
    hasTargets_ = !state.targets.empty();
    previous_->setEnabled(hasTargets_);
    next_->setEnabled(hasTargets_);
}

void ReviewFindBar::setFocusRequest(std::int64_t request) {
    // focusRequest_ starts empty, so the first call takes the focus whatever its number. Requests
    // 3, 3, 4 move the focus at the first and the last call.
    if (focusRequest_ == request)
        return;
    focusRequest_ = request;
    field_->setFocus(Qt::OtherFocusReason);
}

// Buttons, Return and arrow keys all come through here, so without matches the keys do as little
// as the disabled buttons. A step of 1 goes forwards, -1 backwards.
void ReviewFindBar::move(int step) {
    if (hasTargets_ && actions_.moveFind)
        actions_.moveFind(step);
}

bool ReviewFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The arrows are consumed even when there is no match to step to.
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            move(key->key() == Qt::Key_Down ? 1 : -1);
            return true; // handled: the keys go no further
        }
        if (key->key() == Qt::Key_Escape) {
            if (actions_.onClose)
                actions_.onClose();
            // Consuming Escape here keeps it from travelling up to keyPressEvent, which would call
            // onClose a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Serves Escape when the focus is elsewhere in the bar, for example on a button that leaves the
// key to its parent. Accepting the event stops it from going on to the widgets around the bar.
void ReviewFindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (actions_.onClose)
            actions_.onClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvanta
