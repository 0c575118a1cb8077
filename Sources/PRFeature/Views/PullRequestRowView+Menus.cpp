/*
 * Builds the row's review-request control and its context menu, and holds the coroutines their
 * entries start. Handlers capture copies of the callbacks and values they need instead of the row,
 * because a menu can stay open after its row has been replaced. The requests run on without anyone
 * waiting, so the coroutines catch exceptions themselves. askFromMenu wraps askBot to keep a menu
 * entry's text and enabled state in step with the request.
 */
#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "PRFeature/Views/PullRequestRowView.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace corvanta {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Runs a supplied action to its end without the caller waiting; its failures are its own to report.
QCoro::Task<> runDetached(ButtonAction action) {
    if (!action)
        co_return;
    try {
        // The action was taken by value, so it lives in the coroutine's frame until the work ends,
        // even if the menu entry that held it is gone.
        auto running = action();
        co_await running;
    } catch (...) {
    }
}

// Catches a throw from the call itself as well as one from the awaited task. askFromMenu counts on
// this: an exception passing through it would leave the entry reading "Requesting".
QCoro::Task<> askBot(PullRequestRowView::AskBot ask, ReviewBot bot) {
    try {
        auto asking = ask(bot);
        co_await asking;
    } catch (...) {
    }
}

// A menu entry that asks a bot: refuses presses and reads "Requesting" while its request runs.
QCoro::Task<> askFromMenu(PullRequestRowView::AskBot ask, ReviewBot bot, QPointer<QAction> entry) {
    // Read before the text is changed, for restoring afterwards. The entry must exist at this
    // point; it is checked for null only after the wait.
    const QString title = entry->text();
    const bool enabled = entry->isEnabled();
    entry->setText(QStringLiteral("Requesting"));
    // A disabled action cannot be triggered, so a second request for the same entry cannot start
    // while this one runs.
    entry->setEnabled(false);
    auto asking = askBot(std::move(ask), bot);
    co_await asking;
    // The menu may have been destroyed during the request, which sets the pointer to null.
    if (entry) {
        entry->setText(title);
        entry->setEnabled(enabled);
    }
}

} // namespace

// With a bot given in the inputs, this is a single button that asks it directly; otherwise it is a
// button that opens a menu of the bots. buildActions calls it just when onAskBot is set.
QWidget* PullRequestRowView::buildReviewControl() {
    const auto& requestable = inputs_.requestableBots;
    const QColor ink = palette().color(QPalette::ButtonText);
    if (inputs_.reviewBot) {
        ReviewBot bot = *inputs_.reviewBot;
        BusyButton::Options options;
        // The bots' images are symbols of the icon table, so the face follows the appearance.
        options.systemImage = std::string(iconAssetName(bot));
        options.accessibilityLabel =
            QStringLiteral("Request ") + text(displayName(bot)) + QStringLiteral(" review");
        options.disabled = !requestable.contains(bot);
        auto* button = new BusyButton(
            std::move(options), [ask = inputs_.onAskBot, bot] { return askBot(ask, bot); }, this);
        button->setObjectName(QStringLiteral("reviewBot"));
        button->setFocusPolicy(Qt::NoFocus);
        hoverHelp(button, QStringLiteral("Request a review from ") + text(displayName(bot)));
        return button;
    }
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("reviewMenu"));
    button->setAccessibleName(QStringLiteral("Choose a review bot"));
    // applyTints reads these two properties to draw the icon: "symbol" names it and "primary"
    // selects the normal text colour. Without them the button would stay blank.
    button->setProperty("symbol", QStringLiteral("octicon-code-review"));
    button->setProperty("primary", true);
    button->setIconSize(QSize(12, 12));
    button->setFocusPolicy(Qt::NoFocus);
    button->setEnabled(!requestable.empty());
    hoverHelp(button, QStringLiteral("Choose Copilot or CodeRabbit to request a review"));
    // Opened by hand rather than as the button's own menu, which would draw a menu indicator.
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("reviewBots"));
    menu->addSection(QStringLiteral("Request review from"));
    // Bots that cannot be asked now are listed but disabled, so the menu keeps the same entries
    // and order.
    for (ReviewBot bot : allReviewBots) {
        auto* entry =
            menu->addAction(SymbolIcons::icon(std::string(iconAssetName(bot)), ink), text(displayName(bot)));
        entry->setEnabled(requestable.contains(bot));
        // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
        // without its task object. The entry is handed over as a QPointer because it may go before
        // the request ends.
        connect(entry, &QAction::triggered, entry,
                [ask = inputs_.onAskBot, bot, entry] { askFromMenu(ask, bot, QPointer<QAction>(entry)); });
    }
    // Opens at the button's lower left corner. popup returns at once, unlike exec, so no nested
    // event loop runs here.
    connect(button, &QToolButton::clicked, menu,
            [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

// The menu has no parent and belongs to the caller. Its entries capture copies, so they work
// without the row.
std::unique_ptr<QMenu> PullRequestRowView::contextMenu() {
    auto menu = std::make_unique<QMenu>();
    const auto& summary = inputs_.summary;
    menu->addAction(copyPullRequestURLAction(QString::fromStdString(summary.url), menu.get()));
    menu->addAction(copyBranchNameAction(QString::fromStdString(summary.headBranch), menu.get()));
    menu->addSeparator();
    auto* copy = menu->addAction(QStringLiteral("Copy Unresolved Comments"));
    // Without a callback the entry stays in the menu but is disabled.
    copy->setEnabled(bool(inputs_.onCopyComments));
    connect(copy, &QAction::triggered, copy, [action = inputs_.onCopyComments] { runDetached(action); });
    auto* checks = menu->addAction(QStringLiteral("Open Failing Checks"));
    checks->setEnabled(bool(inputs_.onOpenChecks));
    connect(checks, &QAction::triggered, checks, [action = inputs_.onOpenChecks] { runDetached(action); });
    menu->addSeparator();
    auto* open = menu->addAction(QStringLiteral("Open in Browser"));
    // The menu may outlive a row rebuilt while it was open: the entry keeps what it needs.
    connect(open, &QAction::triggered, open,
            [links = environment_.links, url = summary.url] { links->open(url); });
    return menu;
}

} // namespace corvanta
