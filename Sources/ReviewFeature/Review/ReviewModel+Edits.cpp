/*
 * Changes the worktree from the review: rejecting selected lines, restoring a file from HEAD and
 * deleting a file. The selections gathered by toggle are turned into reverse patches by
 * rejectSelected, which applies them and, outside the uncommitted view, amends the commit as well.
 * Each operation runs git or file work on a worker, stops at the first failure and ends in a
 * reload, so the shown diff is read again instead of being patched in memory.
 */
#include "CorvantaDomain/Diffs/PatchBuilder.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "ReviewFeature/Review/ReviewModel.h"
#include "ReviewFeature/Review/WorkerFailure.h"
#include "ReviewFeature/Review/WorktreeFileRemoval.h"

#include <QPointer>

namespace corvanta {

namespace {

constexpr const char* rejectedSentence = "Rejected selected lines.";
// The amend that follows a reject in the last commit takes the whole index: staged work of the user's
// would slip into the commit.
constexpr const char* stagedSentence =
    "Rejecting lines of the last commit needs an index without staged changes: unstage or commit them first.";

} // namespace

// erase returns 0 when the selection was not there, and it is then inserted: a first call selects,
// a second with the same selection deselects. After the second an empty set may remain under the
// path, which rejectSelected skips.
void ReviewModel::toggle(const DiffFile& file, const DiffSelection& selection) {
    auto selections = selections_;
    auto& lines = selections[file.path];
    if (!lines.erase(selection))
        lines.insert(selection);
    setSelections(std::move(selections));
}

QCoro::Task<> ReviewModel::rejectSelected() {
    QPointer<ReviewModel> self(this);
    // All patches are built before the first suspension, from the same files_ and selections_ the
    // user sees; a reload during the git work could replace both.
    std::vector<std::string> patches;
    for (const auto& file : files_) {
        auto chosen = selections_.find(file.path);
        if (chosen == selections_.end() || chosen->second.empty())
            continue;
        // A file for which no patch can be built is left out without stopping the others.
        if (auto patch = PatchBuilder::reversePatch(file, chosen->second))
            patches.push_back(std::move(*patch));
    }
    bool amends = !showsUncommitted_;
    // Asked before any patch is applied, so a refusal leaves the worktree untouched.
    if (amends && !patches.empty()) {
        auto asking =
            offMainThread([git = git_, path = worktreePath_] { return git.hasStagedChanges(path); });
        std::exception_ptr failure;
        bool staged = false;
        try {
            staged = co_await asking;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            environment_.errorLog->report(errorDescription(failure), repositoryName_, std::nullopt);
            co_return;
        }
        if (staged) {
            // A refusal is shown as the review's status and not logged as an error, since nothing
            // has failed.
            setStatus(std::string(stagedSentence));
            co_return;
        }
    }
    // One git run per file, in list order: a file that no longer applies stops the rest.
    for (auto& patch : patches) {
        auto applying = failureOf(
            [git = git_, path = worktreePath_, patch = std::move(patch)] { git.applyReverse(patch, path); });
        auto failure = (co_await applying).error;
        if (!self)
            co_return;
        // Returning here also skips the amend and the reload; patches of earlier files stay
        // applied.
        if (failure) {
            environment_.errorLog->report(errorDescription(failure), repositoryName_, std::nullopt);
            co_return;
        }
    }
    if (amends) {
        // No new message is passed, as a reject changes the commit's content and not its text.
        auto amending = failureOf([git = git_, path = worktreePath_] { git.amend(path, std::nullopt); });
        auto failure = (co_await amending).error;
        if (!self)
            co_return;
        if (failure) {
            environment_.errorLog->report(errorDescription(failure), repositoryName_, std::nullopt);
            co_return;
        }
    }
    setStatus(std::string(rejectedSentence));
    environment_.errorLog->note(rejectedSentence, repositoryName_, std::nullopt);
    auto reloading = reload();
    co_await reloading;
}

// Returns true once the file is restored and the reload has run. A failure goes to the status line
// with the file's path, and the reload is skipped.
QCoro::Task<bool> ReviewModel::resetFile(const DiffFile& file) {
    QPointer<ReviewModel> self(this);
    // The path is copied into the worker call because the reload replaces files_, which the file
    // reference may point into.
    auto restoring =
        failureOf([git = git_, path = worktreePath_, file = file.path] { git.restoreFromHead(path, file); });
    auto failure = (co_await restoring).error;
    if (!self)
        co_return false;
    if (failure) {
        setStatus("Resetting " + file.path + " failed: " + errorDescription(failure));
        co_return false;
    }
    auto reloading = reload();
    co_await reloading;
    co_return true;
}

QCoro::Task<bool> ReviewModel::deleteFile(const DiffFile& file) {
    QPointer<ReviewModel> self(this);
    // This removes the file from the worktree directly, without a git call; the reload afterwards
    // picks up the difference.
    auto removing = failureOf([path = worktreePath_, file = file.path] { removeWorktreeFile(path, file); });
    auto failure = (co_await removing).error;
    if (!self)
        co_return false;
    if (failure) {
        setStatus("Deleting " + file.path + " failed: " + errorDescription(failure));
        co_return false;
    }
    auto reloading = reload();
    co_await reloading;
    co_return true;
}

} // namespace corvanta
