#pragma once

#include <QAction>
#include <QString>

namespace corvanta {

// Replaces whatever the clipboard holds with the text, as plain text.
void copyToPasteboard(const QString& text);

// The menu items "Copy branch name" and "Copy pull request URL".
QAction* copyBranchNameAction(const QString& branch, QObject* parent);
QAction* copyPullRequestURLAction(const QString& url, QObject* parent);

} // namespace corvanta
