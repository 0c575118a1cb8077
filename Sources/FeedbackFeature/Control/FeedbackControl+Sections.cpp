/*
 * Builds the parts of the popover that change while it is open: the start or stop button, the row
 * that adds the copy button, and the activity list with its message line. Each builder makes its
 * host widget once and registers a redraw through follow, which reads the control's current state
 * and updates or replaces what the host holds. The two button redraws remember what they last
 * showed, so a button is replaced only when its face or count changes and it is not busy. Clicks
 * run coroutines that first check that the control still exists.
 */
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/FlowLayout.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Status/FeedbackActivityView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace corvanta {

namespace {
constexpr int spacing = 8;
constexpr const char* stopHelp = "Stop loop; the agent\u2019s current turn continues";
constexpr const char* localStartHelp = "Start loop: review and fix up to the chosen round limit";
constexpr const char* remoteStartHelp =
    "Start loop: run local review rounds, then gather selected GitHub feedback";
constexpr const char* localCopyHelp = "Copy current local findings as one prompt";
constexpr const char* remoteCopyHelp =
    "Copy selected ready findings, required job failures and eligible comments as one prompt";

} // namespace

QWidget* FeedbackControl::makeLoopActions(QWidget* parent) {
    auto* host = new QWidget(parent);
    host->setObjectName(QStringLiteral("feedbackLoopActions"));
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty optional differs from both true and false, so the first draw builds a button
    // whatever the loop does. It is shared because follow registers one copy of the redraw and
    // runs another.
    auto shown = std::make_shared<std::optional<bool>>(); // whether the stop face is shown
    QPointer<FeedbackControl> self(this);
    follow(host, [this, host, layout, shown, self] {
        const bool running = state().isLoopRunning();
        auto* current = host->findChild<BusyButton*>();
        // A busy button stays even if the loop has started or ended meanwhile, since its action is
        // still running. The remembered value then stays old too, so a later draw makes the swap:
        // with false remembered and the loop running, Start becomes Stop.
        if (*shown != running && !(current && current->isBusy())) {
            delete current;
            BusyButton::Options options;
            options.systemImage = running ? "stop.fill" : "play.fill";
            options.accessibilityLabel = running ? QStringLiteral("Stop loop") : QStringLiteral("Start loop");
            options.prominent = true;
            current = new BusyButton(options, [self, stops = running]() -> QCoro::Task<> {
                if (!self)
                    co_return;
                // The face the user clicked decides: a Stop face never starts the loop. When the loop
                // has ended meanwhile, there is nothing to stop; the views are only brought up to date.
                if (!stops) {
                    auto starting = self->startLoop();
                    co_await starting;
                } else if (self->state().isLoopRunning())
                    self->update([](PullRequestAutomation& record) { record.stopLoop(); });
                else
                    self->bumpGeneration();
            });
            layout->addWidget(current);
            *shown = running;
        }
        const auto reason = startUnavailableReason();
        // Taken from the face on display, not from the loop's state: the two differ while a busy
        // button is being kept.
        const bool stops = shown->value_or(false);
        // A reason disables only the Start face. An automatic record itself yields a reason, "Stop
        // the current loop before starting another.", which must not block the very button that
        // stops it.
        if (current)
            current->setActionDisabled(!stops && reason.has_value());
        QString help;
        if (stops)
            help = QString::fromUtf8(stopHelp);
        else if (reason)
            help = QString::fromStdString(*reason);
        else
            help = QString::fromUtf8(inputs_.localOnly ? localStartHelp : remoteStartHelp);
        hoverHelp(host, help);
        if (current)
            current->setAccessibleDescription(help);
    });
    return host;
}

QWidget* FeedbackControl::makeActions(QWidget* loopActions, QWidget* reviewAction, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("feedbackActions"));
    auto* flow = new FlowLayout(spacing, row);
    flow->setContentsMargins(0, 0, 0, 0);
    for (auto* part : {loopActions, reviewAction})
        if (part)
            flow->addWidget(part);
    auto* copyHost = new QWidget(row);
    auto* copyLayout = new QHBoxLayout(copyHost);
    copyLayout->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(copyHost);
    auto shownCount = std::make_shared<std::optional<std::int64_t>>();
    QPointer<FeedbackControl> self(this);
    follow(row, [this, row, copyHost, copyLayout, shownCount, self] {
        // Before anything has been read the count is 0. The title is given when the button is
        // made, so going from 3 to 4 items takes a new button, "Copy all (4)".
        const std::int64_t count = available_ ? available_->itemCount() : 0;
        auto* current = copyHost->findChild<BusyButton*>();
        if (*shownCount != count && !(current && current->isBusy())) {
            delete current;
            BusyButton::Options options;
            options.title = QStringLiteral("Copy all (%1)").arg(count);
            options.busyTitle = QStringLiteral("Copying");
            current = new BusyButton(options, [self]() -> QCoro::Task<> {
                if (self) {
                    auto copying = self->copy();
                    co_await copying;
                }
            });
            current->setObjectName(QStringLiteral("feedbackCopyButton"));
            copyLayout->addWidget(current);
            *shownCount = count;
        }
        // The first test guards the second, which needs a value. inputsLocked adds the control's
        // own running actions, a running loop and a pending collection.
        const bool disabled = !available_ || !available_->canCopy() || isReading_ || inputsLocked() ||
                              inputs_.loopUnavailableReason.has_value();
        if (current)
            current->setActionDisabled(disabled);
        hoverHelp(copyHost, QString::fromUtf8(inputs_.localOnly ? localCopyHelp : remoteCopyHelp));
        // Covers the loop and review actions placed in this row as well, on top of each button's
        // own disabled state.
        row->setEnabled(!isLoading_);
    });
    return row;
}

QWidget* FeedbackControl::makeActivity(QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("feedbackActivity"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    auto* message = new QLabel(section);
    message->setObjectName(QStringLiteral("feedbackMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setWordWrap(true);
    column->addWidget(message);
    follow(section, [this, column, message] {
        // The list shows a copy of the record, so it is made anew from the stored one, keeping its fold.
        auto* old = column->parentWidget()->findChild<FeedbackActivityView*>();
        // The old list is looked up before the new one joins the section, so findChild cannot
        // return the new one, and its fold is read before it is deleted. On the first draw there
        // is none: the fold is false and deleting null does nothing.
        const bool expanded = old && old->isExpanded();
        auto* list = new FeedbackActivityView(state(), defaults_.store());
        list->setExpanded(expanded);
        // Position 0 keeps the list above the message. Inserting it also makes the section its
        // parent, as it was created without one.
        column->insertWidget(0, list);
        delete old;
        message->setText(message_);
        message->setVisible(!message_.isEmpty());
    });
    return section;
}

} // namespace corvanta
