#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <QCoroTask>
#endif
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

class ErrorLog;
class LaunchProgress;

// The past agent conversations of one repository, or of one of its worktrees, for one visit of the
// conversations page: newest first, with the one being read selected. Every load asks the service
// again; nothing is cached or persisted. Main thread only. Made shared, because a delete or resume
// still running keeps the model alive after the page has let go of it.
class RepositorySessionsModel : public QObject, public std::enable_shared_from_this<RepositorySessionsModel> {
    Q_OBJECT
public:
    using Pair = PastSessions::RepositorySession;
    // Blocking; run off the main thread.
    using ListSessions = std::function<std::vector<Pair>()>;
    using FileExists = std::function<bool(const std::string&)>;
    using OnResumed = std::function<QCoro::Task<>()>;

    static std::shared_ptr<RepositorySessionsModel> make(Repository repository, SessionService service,
                                                         std::optional<std::string> worktreePath,
                                                         std::shared_ptr<LaunchProgress> progress,
                                                         ErrorLog& errors);

    const Repository& repository() const { return repository_; }
    const std::optional<std::string>& worktreePath() const { return worktreePath_; }
    const std::vector<Pair>& sessions() const { return sessions_; }
    const std::optional<TranscriptSession>& selected() const { return selected_; }
    bool isResuming() const { return isResuming_; }
    bool hasLoaded() const { return hasLoaded_; }

    void setSelected(std::optional<TranscriptSession> session);

    // Where the list comes from and how a folder's existence is tested; tests replace them.
    ListSessions listSessions;
    FileExists fileExists;

    // The selected conversation's worktree folder, while it exists.
    std::optional<std::string> selectedWorktreePath() const;

    QCoro::Task<> load();
    // Re-reads the list and selects its newest conversation, whatever was selected before.
    QCoro::Task<> reload();
    // Removes the transcript, without asking, then reloads; a failure goes to the error log.
    void deleteConversation(const TranscriptSession& session);
    // Resumes the selected conversation in the worktree it ran in, while that folder exists.
    void resumeSelectedHere(OnResumed onResumed);
    // Resumes the selected conversation in a fresh worktree on a new branch.
    void resumeSelected(OnResumed onResumed);

    std::string title(const Pair& pair) const;
    std::string location(const std::string& worktreePath) const;
    Worktree resumeWorktree(const std::string& path) const;
    // "Resuming " and the title, or "an untitled conversation": the error log's label of a resume.
    static std::string resumeLabel(const TranscriptSession& session);

signals:
    void sessionsChanged();
    void selectedChanged();
    void isResumingChanged();
    void hasLoadedChanged();

private:
    RepositorySessionsModel(Repository repository, SessionService service,
                            std::optional<std::string> worktreePath, std::shared_ptr<LaunchProgress> progress,
                            ErrorLog& errors);

    using Operation = std::function<QCoro::Task<>()>;
    QCoro::Task<> removing(TranscriptSession session);
    QCoro::Task<> resume(std::string what, Operation operation, OnResumed onResumed);
    void setSessions(std::vector<Pair> sessions);
    void setResuming(bool resuming);
    void setHasLoaded(bool loaded);

    Repository repository_;
    SessionService service_;
    std::shared_ptr<LaunchProgress> progress_;
    std::optional<std::string> worktreePath_;
    ErrorLog& errors_;
    std::vector<Pair> sessions_;
    std::optional<TranscriptSession> selected_;
    bool isResuming_ = false;
    bool hasLoaded_ = false;
};

} // namespace corvanta
