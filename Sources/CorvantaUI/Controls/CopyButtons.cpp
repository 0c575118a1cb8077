/*
 * Puts plain text on the system clipboard and builds menu actions that do so when triggered, each
 * holding its own copy of the text it was made with.
 */
#include "CorvantaUI/Controls/CopyButtons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvanta {

void copyToPasteboard(const QString& text) {
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData();
    data->setText(text);
    // The clipboard takes ownership of the mime data, so nothing here deletes it.
    clipboard->setMimeData(data);
}

QAction* copyBranchNameAction(const QString& branch, QObject* parent) {
    auto* action = new QAction(QStringLiteral("Copy branch name"), parent);
    QObject::connect(action, &QAction::triggered, action, [branch] { copyToPasteboard(branch); });
    return action;
}

QAction* copyPullRequestURLAction(const QString& url, QObject* parent) {
    auto* action = new QAction(QStringLiteral("Copy pull request URL"), parent);
    QObject::connect(action, &QAction::triggered, action, [url] { copyToPasteboard(url); });
    return action;
}

} // namespace corvanta
