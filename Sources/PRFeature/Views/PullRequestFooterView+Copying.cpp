/*
 * Builds the footer's two copy buttons and the menu that offers the same copies, and runs the
 * copies. copyCounts is the one source of the numbers and of what is enabled, so the buttons and
 * the menu agree for a given summary. A press on a button either opens a web page, when a modifier
 * is held, or starts a task that asks the model to copy. Failed log copies are reported by writing
 * the errors tab into the settings store; review copies ignore their result.
 */
#include "CorvantaData/Automation/CheckLog.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "PRFeature/Views/PullRequestFooterView.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>

namespace corvanta {

namespace {

QString headAndTailHelp() {
    return QStringLiteral("Copy the head and tail of every failing Actions run's log, the first ") +
           QString::number(CheckLog::logHeadLines) + QStringLiteral(" lines and the last ") +
           QString::number(CheckLog::logTailLines) +
           QStringLiteral(" with the bytes of each end capped, a run still in progress answering with its "
                          "already-failed jobs; Ctrl-click opens the failing check in your browser, "
                          "Shift-click in the Browser tab; dimmed until a check fails");
}

// The copies run as tasks of their own holding what they need, so a footer rebuilt or closed meanwhile
// does not end them.
QCoro::Task<> copyReviews(std::shared_ptr<PullRequestsModel> model, PullRequestSummary summary) {
    auto copying = model->copyUnresolvedComments(summary);
    co_await copying;
}

// The parameters are taken by value, so the coroutine's frame keeps the model alive and a summary
// of its own across the await. The settings store is a bare pointer and must outlive the task.
QCoro::Task<> copyLogs(std::shared_ptr<PullRequestsModel> model, PullRequestSummary summary,
                       UserDefaults* defaults) {
    auto copying = model->copyFailingLogs(summary, *QGuiApplication::clipboard());
    if (!co_await copying)
        defaults->set(UtilityTabTarget::key, std::string(UtilityTabTarget::errors));
}

// Gives a press that only opened a link a task that has already finished, since the button's
// action must return one.
QCoro::Task<> done() {
    co_return;
}

} // namespace

// Answers the title twice: plain text, and rich text with a copy symbol before the number.
// "Reviews" with a count of 3 gives "Reviews 3" as plain text; a count below 1 gives the bare
// title and no rich form.
PullRequestFooterView::CopyLabel PullRequestFooterView::copyLabel(const QString& title, std::int64_t count,
                                                                  const InterfaceStyle& style) {
    if (count < 1)
        return {title, std::nullopt};
    auto side = QFontMetrics(style.systemFont(9)).height();
    auto symbol = SymbolIcons::resourcePath("doc.on.doc").value_or(QString());
    // arg is called on the image's literal alone and fills both of its %1 marks with the font
    // height, so a percent sign in the title is left as it is. The title is escaped because the
    // result is read as HTML.
    auto rich = title.toHtmlEscaped() + QStringLiteral(" <img src=\"") + symbol.toHtmlEscaped() +
                QStringLiteral("\" width=\"%1\" height=\"%1\" style=\"vertical-align: middle\">").arg(side) +
                QString::number(count);
    return {title + ' ' + QString::number(count), rich};
}

PullRequestFooterView::CopyCounts PullRequestFooterView::copyCounts(const PullRequestSummary& summary) const {
    CopyCounts counts;
    auto local = model_->localReview(summary);
    // GitHub's unresolved comments and what remains of the local review are added up: 2 and 1 show
    // as 3. Without a local review the second part is 0.
    counts.reviews = summary.unresolvedComments + (local ? local->review.remaining() : 0);
    counts.checks = static_cast<std::int64_t>(summary.failingCheckLinks.size());
    // Links alone do not enable the copy: the summary's overall state must also be FAILURE, so the
    // button can show a count and still be dimmed.
    counts.offersChecks = summary.checks == "FAILURE" && counts.checks >= 1;
    return counts;
}

// Either modifier turns a copy into opening a link. The environment's functions are asked first;
// without a shift function the keyboard is queried at the moment of the press, and without a
// command function that key counts as not held.
bool PullRequestFooterView::modifierHeld() const {
    auto command = environment_.desktop.isCommandHeld && environment_.desktop.isCommandHeld();
    auto shift = environment_.isShiftHeld
                     ? environment_.isShiftHeld()
                     : QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    return command || shift;
}

QWidget* PullRequestFooterView::copyButtons(const PullRequestSummary& summary) {
    // Read so that the controls are built again whenever the cache counter moves.
    (void)environment_.defaults->integer(UtilityTabTarget::pullRequestCacheKey);
    auto counts = copyCounts(summary);
    InterfaceStyle style(*environment_.defaults);
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto reviewsLabel = copyLabel(QStringLiteral("Reviews"), counts.reviews, style);
    BusyButton::Options reviews;
    reviews.title = reviewsLabel.plain;
    reviews.richTitle = reviewsLabel.rich;
    reviews.busyTitle = QStringLiteral("Copying");
    reviews.accessibilityLabel = counts.reviews < 1
                                     ? QStringLiteral("Reviews")
                                     : QStringLiteral("Reviews ") + QString::number(counts.reviews);
    reviews.disabled = counts.reviews == 0;
    // The action is a plain function that returns a task, not a coroutine itself: the captured
    // summary is copied into copyReviews, so the copy does not depend on this lambda, which goes
    // when the button is rebuilt.
    auto* reviewsButton = new BusyButton(
        reviews,
        [this, summary]() -> QCoro::Task<> {
            if (modifierHeld()) {
                environment_.links->open(summary.url + "/files");
                return done();
            }
            return copyReviews(model_, summary);
        },
        box);
    reviewsButton->setObjectName(QStringLiteral("copyReviews"));
    reviewsButton->setToolTip(QStringLiteral(
        "Copy unresolved local AI and GitHub conversations; Ctrl-click opens GitHub reviews in your browser, "
        "Shift-click in the Browser tab; dimmed while none is unresolved"));
    layout->addWidget(reviewsButton);

    auto checksLabel = copyLabel(QStringLiteral("Checks"), counts.checks, style);
    BusyButton::Options checks;
    checks.title = checksLabel.plain;
    checks.richTitle = checksLabel.rich;
    checks.busyTitle = QStringLiteral("Copying");
    checks.accessibilityLabel = counts.checks == 0
                                    ? QStringLiteral("Checks")
                                    : QStringLiteral("Checks ") + QString::number(counts.checks);
    checks.disabled = !counts.offersChecks;
    auto* checksButton = new BusyButton(
        checks,
        [this, summary]() -> QCoro::Task<> {
            if (modifierHeld()) {
                // A single failing check opens directly; with several, such as 3, the pull
                // request's checks page opens instead.
                environment_.links->open(summary.failingCheckLinks.size() == 1
                                             ? summary.failingCheckLinks.front()
                                             : summary.url + "/checks");
                return done();
            }
            return copyLogs(model_, summary, environment_.defaults);
        },
        box);
    checksButton->setObjectName(QStringLiteral("copyChecks"));
    checksButton->setToolTip(headAndTailHelp());
    layout->addWidget(checksButton);
    return box;
}

QMenu* PullRequestFooterView::rawFeedbackMenu(const PullRequestSummary& summary, QWidget* parent) {
    auto counts = copyCounts(summary);
    auto* menu = new QMenu(QStringLiteral("Copy unfiltered feedback"), parent);
    auto* reviews = menu->addAction(QStringLiteral("All unresolved reviews"));
    reviews->setEnabled(counts.reviews != 0);
    // The tasks are not kept: closing the menu does not stop a copy.
    connect(reviews, &QAction::triggered, this, [model = model_, summary] { copyReviews(model, summary); });
    auto* logs = menu->addAction(QStringLiteral("Failing CI logs"));
    logs->setEnabled(counts.offersChecks);
    connect(logs, &QAction::triggered, this, [model = model_, summary, defaults = environment_.defaults] {
        copyLogs(model, summary, defaults);
    });
    return menu;
}

} // namespace corvanta
