/*
 * Turns a worktree item, its pull request and its stack standing into the words, icon names and
 * colours a row displays. The functions are free of widgets and stored state, so a result depends
 * on the arguments alone. Several of them test for a host directory first and for the main
 * checkout after that, and the choice of the leading mark is a chain in which the first matching
 * case wins.
 */
#include "DashboardFeature/Sidebar/Rows/WorktreeRowText.h"

#include "CorvantaUI/Styles/ChecksStyle.h"

#include <QStringList>

namespace corvanta::WorktreeRowText {

bool isMainCheckout(const WorktreeItem& item) {
    return item.worktree.path == item.worktree.repositoryPath;
}

// With home "/home/me", "/home/me/work" becomes "~/work". The added slash keeps "/home/meadow"
// from matching, and it also means the home folder itself is shown in full. An empty home folder
// shortens nothing.
QString title(const WorktreeItem& item, const QString& homeFolder) {
    if (!item.worktree.isHostDirectory)
        return QString::fromStdString(item.worktree.branch);
    auto path = QString::fromStdString(item.worktree.path);
    // Only a leading home folder is shortened: the same text further in is part of another path.
    const auto prefix = homeFolder + QChar(u'/');
    if (!homeFolder.isEmpty() && path.startsWith(prefix))
        return QStringLiteral("~/") + path.mid(prefix.size());
    return path;
}

// Two ahead, one behind and dirty reads "↑2 ↓1 ±". Unknown and zero counts are both left out. When
// nothing remains, "idle" appears only for a worktree without a session that is not a host
// directory.
QString counts(const WorktreeItem& item) {
    QStringList parts;
    if (item.aheadOfUpstream && *item.aheadOfUpstream >= 1)
        parts << QStringLiteral("↑%1").arg(*item.aheadOfUpstream);
    if (item.behindUpstream && *item.behindUpstream >= 1)
        parts << QStringLiteral("↓%1").arg(*item.behindUpstream);
    if (item.isDirty)
        parts << QStringLiteral("±");
    if (parts.isEmpty())
        return !item.session && !item.worktree.isHostDirectory ? QStringLiteral("idle") : QString();
    return parts.join(QChar(u' '));
}

QString stackHelp(const StackStanding& standing) {
    // Number 2 of 3 leaves 1 above it. The floor of 0 covers a position larger than the height,
    // which then adds no ending.
    const auto above = std::max<std::int64_t>(standing.height - standing.position, 0);
    auto text = QStringLiteral("Stacked: number %1 of %2").arg(standing.position).arg(standing.height);
    if (standing.base)
        text += QStringLiteral(", based on ") + QString::fromStdString(*standing.base);
    if (above == 1)
        text += QStringLiteral(", and 1 pull request builds on it");
    else if (above >= 2)
        text += QStringLiteral(", and %1 pull requests build on it").arg(above);
    return text;
}

// The order sets the priority: a queued draft reads as queued, and a draft that is open reads as a
// draft. Other states are put in title case word by word, so "MERGED" gives "Merged pull request".
QString stateHelp(const PullRequestSummary& pullRequest) {
    if (pullRequest.isQueued)
        return QStringLiteral("In the merge queue");
    if (pullRequest.hasAutomerge)
        return QStringLiteral("Set to merge automatically");
    if (pullRequest.isDraft)
        return QStringLiteral("Draft pull request");
    if (pullRequest.state == "OPEN")
        return QStringLiteral("Open pull request");
    QStringList words;
    // Doubled spaces produce empty words, which are passed through unchanged so that joining
    // restores the spacing.
    for (const auto& word : QString::fromStdString(pullRequest.state).split(QChar(u' ')))
        words << (word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1).toLower());
    return words.join(QChar(u' ')) + QStringLiteral(" pull request");
}

// The order is the precedence: host directory, failed launch, pull request, session, then plain
// checkout. A row with a pull request therefore shows its state even while an agent runs. The last
// field is true for the marks that describe a session and false for the others.
LeadingMark leadingMark(const WorktreeItem& item, const std::optional<PullRequestSummary>& pullRequest,
                        const std::optional<LaunchFailure>& failure) {
    using enum NamedColour;
    if (item.worktree.isHostDirectory)
        return {"laptopcomputer", green,
                QStringLiteral("A directory of your own account, outside the sandbox"), false};
    if (failure)
        return {"exclamationmark.triangle.fill", red,
                QStringLiteral("The agent did not start: ") + QString::fromStdString(failure->message),
                false};
    if (pullRequest)
        return {
            ChecksStyle::stateOcticonName(pullRequest->state, pullRequest->isDraft, pullRequest->isQueued),
            ChecksStyle::stateColour(pullRequest->state, pullRequest->isDraft, pullRequest->isQueued),
            stateHelp(*pullRequest), false};
    if (item.session && item.session->status == SessionStatus::running) {
        // The activity is optional and has to be tested before the switch reads it.
        if (!item.session->activity)
            return {"circle.dotted", secondary,
                    QStringLiteral("Running, but quolt cannot tell what the agent is doing"), true};
        switch (*item.session->activity) {
        case AgentActivity::working:
            return {"play.circle.fill", green, QStringLiteral("The agent is working on its turn"), true};
        case AgentActivity::idle:
            return {"pause.circle", secondary,
                    QStringLiteral("At rest: nothing asked, or the turn was interrupted"), true};
        case AgentActivity::done:
            return {"checkmark.circle.fill", green, QStringLiteral("The turn is done; the answer is waiting"),
                    true};
        case AgentActivity::blocked:
            return {"questionmark.circle.fill", orange,
                    QStringLiteral("The agent asked a question or wants an approval"), true};
        }
    }
    // Reached when a session exists but is not running, as the running cases have returned by now.
    if (item.session)
        return {"stop.circle", secondary,
                QStringLiteral("The agent's process exited; the conversation stays resumable"), true};
    // The main checkout and other worktrees share an icon, so colour and help text tell them
    // apart.
    if (isMainCheckout(item))
        return {"octicon-git-branch", green,
                QStringLiteral("The repository's own checkout, where merged work lands"), false};
    return {"octicon-git-branch", secondary, QStringLiteral("A worktree with no session running"), false};
}

QString unrecordedNote(const WorktreeItem& item) {
    return item.worktree.isHostDirectory || isMainCheckout(item) ? QStringLiteral("origin not recorded")
                                                                 : QStringLiteral("not attached");
}

// The three texts name different remedies, and their grouping matches the short note: the first
// two belong to "origin not recorded", the last to "not attached".
QString unrecordedHelp(const WorktreeItem& item) {
    if (item.worktree.isHostDirectory)
        return QStringLiteral("Corvanta has no recorded origin for this directory, so it does not fetch, "
                              "push or ask GitHub for it until you record where it comes from");
    if (isMainCheckout(item))
        return QStringLiteral("Corvanta has no recorded origin for this repository, so it does not fetch, "
                              "push or ask GitHub for it until you record where it comes from with "
                              "\"Record origin\u2026\" in the menu of the repository's header");
    return QStringLiteral("Corvanta did not create this worktree, so it does not push, fetch or ask GitHub "
                          "for it until you attach it to ") +
           QString::fromStdString(item.worktree.repositoryName);
}

// Unread alone is not enough while an agent is busy. Without a session, or with a finished one,
// the dot shows at once; otherwise it waits for done or blocked. An unknown activity equals
// neither, so it shows no dot.
bool showsUnreadDot(const WorktreeItem& item) {
    if (!item.hasUnread)
        return false;
    if (!item.session || item.session->status == SessionStatus::finished)
        return true;
    return item.session->activity == AgentActivity::done || item.session->activity == AgentActivity::blocked;
}

} // namespace corvanta::WorktreeRowText
