/*
 * Builds one row of the sessions page and fills it from an entry. The constructor makes the
 * widgets and the button that suits the row's kind, show copies a new entry into them as often as
 * needed, and setKilled swaps the kill button for a disabled one. Colours come from the row's
 * palette, so changeEvent applies them again when that palette changes.
 */
#include "SessionFeature/SessionsManager/SessionManagerRow.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "SessionFeature/SessionsManager/ElidedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Secondary text in the row's own appearance, set again when that changes.
void secondary(QWidget* label, const QPalette& row) {
    // Starts from the row's palette and not the label's, so a second call picks up the new
    // appearance instead of building on the colour set before.
    QPalette palette = row;
    palette.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(row));
    label->setPalette(palette);
}

} // namespace

// The kind is fixed for the row's life and decides which buttons exist: a session row has kill_
// and killedButton_, a browser row has close_, and the others stay null. The action is moved into
// whichever button is made.
SessionManagerRow::SessionManagerRow(Kind kind, ButtonAction action, QWidget* parent)
    : QWidget(parent), kind_(kind) {
    setObjectName(kind == Kind::session ? QStringLiteral("sessionRow") : QStringLiteral("browserRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);

    icon_ = new QLabel;
    icon_->setFixedSize(18, 18);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(5);
    title_ = new ElidedLabel(Qt::ElideRight);
    title_->setObjectName(QStringLiteral("title"));
    titleLine->addWidget(title_, 0);
    detail_ = OutsideText::label(QString());
    detail_->setObjectName(QStringLiteral("detail"));
    hoverHelp(detail_, QStringLiteral(
                           "The agent CLI's version this session runs; an upgrade takes effect on restart"));
    titleLine->addWidget(detail_, 0);
    // Takes up the spare width, so the detail stays right beside the title instead of drifting to
    // the far edge.
    titleLine->addStretch(1);
    lines->addLayout(titleLine);
    // Cut in the middle, so both the start and the end of the path stay readable.
    location_ = new ElidedLabel(Qt::ElideMiddle);
    location_->setObjectName(QStringLiteral("location"));
    lines->addWidget(location_);
    layout->addLayout(lines, 1);

    usage_ = OutsideText::label(QString());
    usage_->setObjectName(QStringLiteral("usage"));
    hoverHelp(usage_, QStringLiteral("CPU and memory summed over its process tree"));
    layout->addWidget(usage_, 0, Qt::AlignVCenter);

    if (kind == Kind::session) {
        BusyButton::Options options;
        options.title = QStringLiteral("Kill");
        options.busyTitle = QStringLiteral("Killing");
        kill_ = new BusyButton(options, std::move(action));
        kill_->setObjectName(QStringLiteral("kill"));
        hoverHelp(kill_, QStringLiteral("Kill this agent's session; its conversation stays resumable"));
        layout->addWidget(kill_, 0, Qt::AlignVCenter);
        // Made up front and kept hidden, so setKilled only has to switch which of the two buttons
        // is visible.
        killedButton_ = new QPushButton(QStringLiteral("Killed"));
        killedButton_->setObjectName(QStringLiteral("killed"));
        killedButton_->setEnabled(false);
        killedButton_->hide();
        layout->addWidget(killedButton_, 0, Qt::AlignVCenter);
    } else {
        close_ = new QPushButton(QStringLiteral("Close"));
        close_->setObjectName(QStringLiteral("close"));
        hoverHelp(close_, QStringLiteral(
                              "Close this page and end the web process rendering it; its address is kept"));
        // A QCoro task starts running when it is called and goes on after its handle is dropped,
        // so a plain button can start the action without awaiting it.
        connect(close_, &QPushButton::clicked, this, [action = std::move(action)] {
            auto closing = action();
            (void)closing;
        });
        layout->addWidget(close_, 0, Qt::AlignVCenter);
    }
    // The first colouring; changeEvent repeats it for the same three labels, so a label added here
    // belongs there too.
    for (QWidget* label : std::initializer_list<QWidget*>{detail_, location_, usage_})
        secondary(label, palette());
}

void SessionManagerRow::show(const SessionManagerView::Entry& entry, const QFont& titleFont,
                             const QFont& captionFont) {
    // Compared before entry_ is overwritten, as afterwards the two would always be equal.
    // applyIcon in turn reads entry_, so it waits until the end.
    bool iconChanged = entry.icon != entry_.icon;
    entry_ = entry;
    title_->setFont(titleFont);
    title_->setFullText(QString::fromStdString(entry.title));
    OutsideText::setToolTip(title_, QString::fromStdString(entry.title));
    detail_->setFont(captionFont);
    OutsideText::setText(detail_, QString::fromStdString(entry.detail.value_or("")));
    // An entry without a detail hides the label, which is also how detailText knows to return an
    // empty string.
    detail_->setVisible(entry.detail.has_value());
    location_->setFont(captionFont);
    location_->setFullText(QString::fromStdString(SessionManagerView::location(entry.directory)));
    OutsideText::setToolTip(location_, QString::fromStdString(entry.directory));
    usage_->setFont(captionFont);
    OutsideText::setText(usage_, QString::fromStdString(entry.usage));
    setAccessibleName(QString::fromStdString(entry.label + ": " + entry.title));
    if (iconChanged)
        applyIcon();
}

void SessionManagerRow::setKilled(bool killed) {
    // A browser row has no kill button, so the call does nothing there.
    if (!kill_ || killed == killed_)
        return;
    killed_ = killed;
    kill_->setVisible(!killed);
    killedButton_->setVisible(killed);
}

QString SessionManagerRow::titleText() const {
    return title_->fullText();
}
QString SessionManagerRow::detailText() const {
    // Asks whether the label would show if the row did; plain isVisible would be false whenever
    // the page itself is off screen.
    return detail_->isVisibleTo(this) ? detail_->text() : QString();
}
QString SessionManagerRow::locationText() const {
    return location_->fullText();
}
QString SessionManagerRow::usageText() const {
    return usage_->text();
}

void SessionManagerRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Setting a label's palette sends the event to that label and not to this row, so this does
    // not call itself again.
    if (event->type() == QEvent::PaletteChange) {
        applyIcon();
        for (QWidget* label : std::initializer_list<QWidget*>{detail_, location_, usage_})
            secondary(label, palette());
    }
}

void SessionManagerRow::applyIcon() {
    // The colour is drawn into the pixmap, so it cannot follow the palette by itself. The size
    // matches the label's fixed 18, and the pixel ratio is passed on for high density screens.
    icon_->setPixmap(SymbolIcons::pixmap(entry_.icon, 18, InterfaceColors::secondaryLabel(palette()),
                                         devicePixelRatioF()));
    icon_->setAccessibleName(QString::fromStdString(entry_.label));
}

} // namespace corvanta
