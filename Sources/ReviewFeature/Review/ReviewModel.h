#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Diffs/DiffSelection.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "ReviewFeature/Diff/DiffFind.h"
#include "ReviewFeature/Review/ReviewLoad.h"

#include <QCoroTask>
#endif
#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

class ErrorLog;
class ServiceStatus;

// The state of the review screen of one worktree: what is under review, its parsed diff, the commit
// footer's message and selection, and the open pull request's threads. Main thread only. Every field
// signals `changed` with its name only when an assignment really changes it; the injected operations
// and `stackTarget` signal on every assignment. Git and the injected operations run off the main
// thread, and the model resumes there.
class ReviewModel : public QObject {
    Q_OBJECT
public:
    using Scope = ReviewScope;

    enum class Field {
        files,
        localReviewContext,
        hasLoaded,
        isRepositoryAvailable,
        showsUncommitted,
        excludedFromCommit,
        lastCommitHash,
        isAmending,
        findTargets,
        currentFind,
        commitMessage,
        hidesWhitespace,
        selections,
        status,
        branchCommits,
        threads,
        hasUpstream,
        stackTarget,
        commitTarget,
        resolveOnPush,
        pendingResolution,
        worktreeExists,
        scope,
        findQuery
    };
    Q_ENUM(Field)

    struct StackTarget {
        std::string parent;
        std::string branch;
        bool operator==(const StackTarget&) const = default;
    };
    struct FindTarget {
        std::string file;
        std::int64_t hunk = 0;
        bool operator==(const FindTarget&) const = default;
    };

    // Blocking operations: the model runs them off the main thread.
    using BaseRefProvider = std::function<std::optional<std::string>()>;
    // None when there is no model to draft with.
    using DraftMessage = std::function<std::optional<std::string>()>;
    using FetchThreads = std::function<std::vector<ReviewThread>()>;
    using SetThreadResolved = std::function<void(const std::string& id, bool resolved)>;
    using ResolveOnPush = std::function<void(const ReviewThread&)>;
    using PendingResolution = std::function<bool(const ReviewThread&)>;
    using WorktreeExists = std::function<bool(const std::string& path)>;

    // Where the model reports and remembers; the error log and service status default to the shared ones.
    struct Environment {
        UserDefaults* defaults = nullptr;
        ErrorLog* errorLog = nullptr;
        ServiceStatus* serviceStatus = nullptr;
    };

    ReviewModel(std::string worktreePath, std::string repositoryName, GitClient git,
                BaseRefProvider baseRefProvider, DraftMessage draftMessage, FetchThreads fetchThreads,
                SetThreadResolved setThreadResolved, Environment environment, QObject* parent = nullptr);

    // --- Scope memory ---------------------------------------------------------------------------

    static std::string scopeKey(const std::string& worktreePath);

    // --- Find in the diff (ReviewModel+Find.cpp) ---------------------------------------------------

    // Every occurrence of `findQuery` in `text`, in UTF-16 units; none for an empty query.
    std::vector<TextRange> findRanges(const QString& text) const;
    // Rebuilds the targets from the files; run by every `findQuery` assignment.
    void updateFindTargets();
    // The current target's hunk identity ("path#index"); none when there is no such target.
    std::optional<std::string> currentFindTarget() const;
    // The next (1) or previous (-1) target, with wrap-around.
    void moveFind(std::int64_t step);
    // "", "No matches", or "2 of 5".
    std::string findSummary() const;
    // `lastCommit` unless the key holds one of the four storage names as text. While it holds none, the
    // model stores nothing of its own and a reload moves to the uncommitted changes once there are any.
    static Scope rememberedScope(const std::string& worktreePath, const UserDefaults& defaults);
    void remember(Scope scope);

    // --- Queries --------------------------------------------------------------------------------

    std::vector<ReviewThread> threads(const std::string& path) const;
    static bool isGenerated(const std::string& path);

    // --- Reload ---------------------------------------------------------------------------------

    // Loads the chosen commit, stack entry or scope; never fails. A reload overtaken by a newer one
    // writes nothing more once the newer one has started.
    QCoro::Task<> reload();
    // Raised at the start of every reload.
    std::uint64_t reloadGeneration() const { return reloadGeneration_; }

    // --- Commit selection and amend (ReviewModel+Committing.cpp) ----------------------------------

    void setCommitting(bool isOn, const std::string& path);
    std::int64_t committingCount() const;
    // Empty when nothing is excluded (meaning every change) and when everything is: tell them apart by
    // `committingCount`. A renamed file brings the path it was renamed from.
    std::vector<std::string> pathsToCommit() const;
    bool isReadOnly() const;
    bool canAmendLastCommit() const;
    // Fills an empty message with a draft; answers whether the editor holds a message now.
    QCoro::Task<bool> generateCommitMessage();
    // Rewrites HEAD's commit without the unticked files and with the current message; one retry when
    // HEAD moved meanwhile. Never fails: outcomes go to `status` and the error log.
    QCoro::Task<> amendLastCommit();

    // --- Line selection and file edits (ReviewModel+Edits.cpp) -----------------------------------

    void toggle(const DiffFile& file, const DiffSelection& selection);
    // Takes the selected lines out of the uncommitted changes, or out of the last commit. Never fails.
    QCoro::Task<> rejectSelected();
    QCoro::Task<bool> resetFile(const DiffFile& file);
    QCoro::Task<bool> deleteFile(const DiffFile& file);

    // --- Threads and resolve on push (ReviewModel+Automation.cpp) --------------------------------

    QCoro::Task<> toggleResolved(const ReviewThread& thread);
    QCoro::Task<> toggleResolveOnPush(const ReviewThread& thread);
    void configureResolveOnPush(const Worktree& worktree, const GitClient& git,
                                const PullRequestStore& pullRequests);

    // --- Fields ---------------------------------------------------------------------------------

    const std::string& repositoryName() const { return repositoryName_; }
    const std::string& worktreePath() const { return worktreePath_; }
    const GitClient& git() const { return git_; }
    const DraftMessage& draftMessage() const { return draftMessage_; }
    const FetchThreads& fetchThreads() const { return fetchThreads_; }
    const SetThreadResolved& setThreadResolved() const { return setThreadResolved_; }
    const BaseRefProvider& baseRefProvider() const { return baseRefProvider_; }

    const std::vector<DiffFile>& files() const { return files_; }
    // What the reading of the shown uncommitted files read; none for other scopes.
    const std::optional<GitClient::ReviewedFiles>& reviewedFiles() const { return reviewedFiles_; }
    const std::string& localReviewContext() const { return localReviewContext_; }
    bool hasLoaded() const { return hasLoaded_; }
    bool isRepositoryAvailable() const { return isRepositoryAvailable_; }
    bool showsUncommitted() const { return showsUncommitted_; }
    const std::set<std::string>& excludedFromCommit() const { return excludedFromCommit_; }
    const std::optional<std::string>& lastCommitHash() const { return lastCommitHash_; }
    bool isAmending() const { return isAmending_; }
    const std::vector<FindTarget>& findTargets() const { return findTargets_; }
    std::int64_t currentFind() const { return currentFind_; }
    const std::string& commitMessage() const { return commitMessage_; }
    bool hidesWhitespace() const { return hidesWhitespace_; }
    const std::map<std::string, std::set<DiffSelection>>& selections() const { return selections_; }
    const std::optional<std::string>& status() const { return status_; }
    const std::vector<std::string>& branchCommits() const { return branchCommits_; }
    const std::vector<ReviewThread>& threads() const { return threads_; }
    bool hasUpstream() const { return hasUpstream_; }
    const std::optional<StackTarget>& stackTarget() const { return stackTarget_; }
    const std::optional<std::string>& commitTarget() const { return commitTarget_; }
    const ResolveOnPush& resolveOnPush() const { return resolveOnPush_; }
    const PendingResolution& pendingResolution() const { return pendingResolution_; }
    const WorktreeExists& worktreeExists() const { return worktreeExists_; }
    Scope scope() const { return scope_; }
    const std::string& findQuery() const { return findQuery_; }

    void setFiles(std::vector<DiffFile> value);
    void setLocalReviewContext(std::string value);
    void setHasLoaded(bool value);
    void setIsRepositoryAvailable(bool value);
    void setShowsUncommitted(bool value);
    void setExcludedFromCommit(std::set<std::string> value);
    void setLastCommitHash(std::optional<std::string> value);
    void setIsAmending(bool value);
    void setFindTargets(std::vector<FindTarget> value);
    void setCurrentFind(std::int64_t value);
    void setCommitMessage(std::string value);
    void setHidesWhitespace(bool value);
    void setSelections(std::map<std::string, std::set<DiffSelection>> value);
    void setStatus(std::optional<std::string> value);
    void setBranchCommits(std::vector<std::string> value);
    void setThreads(std::vector<ReviewThread> value);
    void setHasUpstream(bool value);
    void setStackTarget(std::optional<StackTarget> value);
    void setCommitTarget(std::optional<std::string> value);
    void setResolveOnPush(ResolveOnPush value);
    void setPendingResolution(PendingResolution value);
    void setWorktreeExists(WorktreeExists value);
    // Empties `excludedFromCommit` when the scope changes, and remembers the scope in every case.
    void setScope(Scope value);
    void setFindQuery(std::string value);

signals:
    void changed(corvanta::ReviewModel::Field field);

private:
    template <class T> void assign(T& field, T value, Field name);
    bool isLatest(std::uint64_t generation) const { return generation == reloadGeneration_; }
    QCoro::Task<bool> loadedTarget(std::uint64_t generation);
    // Takes the load's files rather than copying them: a large diff's lines are many.
    void applyLoad(ReviewLoad& load, bool isTarget);
    // Answers whether the reload is still the latest after recording.
    QCoro::Task<bool> recordReload(std::exception_ptr error, std::uint64_t generation);
    std::string reloadOperation() const { return "Review of " + repositoryName_; }
    // Picks the scope to show while none is chosen for the worktree (ReviewModel.cpp).
    QCoro::Task<> followChanges();
    // Reloads the last commit's scope; throws the git client's error.
    QCoro::Task<> loadLastCommit();

    std::string repositoryName_;
    DraftMessage draftMessage_;
    std::vector<DiffFile> files_;
    std::optional<GitClient::ReviewedFiles> reviewedFiles_;
    std::string localReviewContext_;
    bool hasLoaded_ = false;
    bool isRepositoryAvailable_ = true;
    bool showsUncommitted_ = false;
    std::set<std::string> excludedFromCommit_;
    std::optional<std::string> lastCommitHash_;
    bool isAmending_ = false;
    std::vector<FindTarget> findTargets_;
    std::int64_t currentFind_ = 0;
    std::string commitMessage_;
    bool hidesWhitespace_ = false;
    std::map<std::string, std::set<DiffSelection>> selections_;
    std::optional<std::string> status_;
    std::vector<std::string> branchCommits_;
    std::vector<ReviewThread> threads_;
    bool hasUpstream_ = false;
    std::optional<StackTarget> stackTarget_;
    std::optional<std::string> commitTarget_;
    std::string worktreePath_;
    ResolveOnPush resolveOnPush_;
    PendingResolution pendingResolution_;
    WorktreeExists worktreeExists_;
    GitClient git_;
    FetchThreads fetchThreads_;
    SetThreadResolved setThreadResolved_;
    Scope scope_ = Scope::lastCommit;
    std::string findQuery_;
    BaseRefProvider baseRefProvider_;
    std::string originalMessage_;

    Environment environment_;
    std::uint64_t reloadGeneration_ = 0;
};

} // namespace corvanta
