/*
 * Resets a main checkout, asking first when something would be lost. fetchAndReset() gets the
 * facts on a pool thread and a QFutureWatcher brings them back. loss() then decides: no sentence
 * means reset() runs at once, otherwise the sentence goes into a confirmation whose action runs
 * the same reset().
 */
#include "DashboardFeature/Sidebar/Confirmations/ResetConfirmation.h"

#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Confirmations/ConfirmationBox.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

#include <QFutureWatcher>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanta::ResetConfirmation {

namespace {

// The item is copied into the task, but the model is only pointed to and has to outlive the reset.
void reset(DashboardModel& model, const WorktreeItem& item) {
    startMainThreadTask([dashboard = &model, item]() -> QCoro::Task<> {
        auto resetting = dashboard->fetchAndReset(item);
        co_await resetting;
    });
}

} // namespace

std::optional<QString> loss(const DeleteFacts& facts) {
    QStringList losses;
    if (facts.isDirty)
        losses << QStringLiteral("its uncommitted changes");
    // A count of 1 reads "1 commit" and 3 reads "3 commits"; 0 or an unknown count adds nothing.
    if (facts.aheadOfDefault && *facts.aheadOfDefault >= 1)
        losses << (*facts.aheadOfDefault == 1
                       ? QStringLiteral("1 commit")
                       : QString::number(*facts.aheadOfDefault) + QStringLiteral(" commits")) +
                      QStringLiteral(" not on origin's default branch");
    if (losses.isEmpty())
        return std::nullopt;
    return QStringLiteral("This permanently discards ") + losses.join(QStringLiteral(" and ")) +
           QStringLiteral(".");
}

QString title(const WorktreeItem& item) {
    return QStringLiteral("Reset the checkout of ") + QString::fromStdString(item.worktree.repositoryName) +
           QStringLiteral(" to origin's default branch?");
}

void fetchAndReset(DashboardModel& model, const WorktreeItem& item,
                   std::function<DeleteFacts(const WorktreeItem&)> readFacts, QWidget* parent,
                   std::function<void(QMessageBox*)> shown) {
    // `parent` owns the watcher and is also the context of the connection, so destroying it drops
    // the pending answer and neither a reset nor a dialog follows. It must not be null, since
    // connect() refuses a null context.
    auto* watcher = new QFutureWatcher<DeleteFacts>(parent);
    QObject::connect(watcher, &QFutureWatcherBase::finished, parent, [watcher, &model, item, parent, shown] {
        watcher->deleteLater();
        auto lost = loss(watcher->result());
        if (!lost) {
            reset(model, item);
            return;
        }
        const ConfirmationBox question{.objectName = QString::fromLatin1(dialogName),
                                       .windowTitle = QStringLiteral("Fetch and Reset"),
                                       .text = title(item),
                                       .informativeText = *lost,
                                       .actionText = QStringLiteral("Fetch and Reset"),
                                       .actionObjectName = QStringLiteral("resetButton")};
        // The dialog holds the model by reference and the item by value, so the row may change or
        // vanish while the question is open.
        auto* box = question.make(parent, [&model, item] { reset(model, item); });
        box->open();
        if (shown)
            shown(box);
    });
    // Set after the connection is made, so that even a read that finishes at once is reported.
    // Without a reader, the row's last known values decide.
    watcher->setFuture(QtConcurrent::run([readFacts, item] {
        return readFacts ? readFacts(item) : DeleteFacts{item.isDirty, item.aheadOfDefault};
    }));
}

} // namespace corvanta::ResetConfirmation
