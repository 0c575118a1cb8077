/*
 * Collects what deleting a worktree would lose and words it for the confirmation.
 * readDeleteFacts() begins with the row's own values and replaces them with what git reports;
 * forceDeleteMessage() combines such facts with the reason a clean-up was refused.
 */
#include "DashboardFeature/Sidebar/Confirmations/PendingForceDelete.h"

#include <QStringList>
#include <filesystem>

namespace corvanta {

DeleteFacts readDeleteFacts(const GitClient& git, const WorktreeItem& item) {
    DeleteFacts facts{item.isDirty, item.aheadOfDefault};
    // With an error code, is_directory() answers false for a path it cannot examine instead of
    // throwing.
    std::error_code error;
    // A placeholder or a vanished folder has nothing git could read.
    if (!std::filesystem::is_directory(item.worktree.path, error))
        return facts;
    facts.isDirty = git.isDirty(item.worktree.path);
    Repository repository{item.worktree.repositoryName, item.worktree.repositoryPath, std::nullopt};
    // Without a base ref or counts the row's own number stays in place.
    if (auto baseRef = git.defaultBaseRef(repository))
        if (auto counts = git.aheadBehind(item.worktree.path, *baseRef))
            facts.aheadOfDefault = counts->ahead;
    return facts;
}

QString forceDeleteTitle(const std::string& branch) {
    return QStringLiteral("Delete the worktree for ") + QString::fromStdString(branch) + QStringLiteral("?");
}

QString forceDeleteMessage(const DeleteFacts& facts, std::optional<CleanupRefusal> refusal) {
    QStringList losses;
    // Either source is enough, as the facts may be read after the refusal was given. Dirty facts
    // with an `unmerged` refusal name both losses, joined by "and", even when the commit count is
    // unknown.
    if (facts.isDirty || refusal == CleanupRefusal::dirty)
        losses << QStringLiteral("its uncommitted changes");
    if (refusal == CleanupRefusal::unmerged || (facts.aheadOfDefault && *facts.aheadOfDefault >= 1))
        losses << QStringLiteral("commits not on the default branch");
    const auto first = losses.isEmpty() ? QStringLiteral("The worktree and its branch are removed.")
                                        : QStringLiteral("This permanently discards ") +
                                              losses.join(QStringLiteral(" and ")) + QStringLiteral(".");
    return first + QStringLiteral(" Conversations stay readable on the repository page.");
}

} // namespace corvanta
