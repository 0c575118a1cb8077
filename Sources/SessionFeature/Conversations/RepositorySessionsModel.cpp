/*
 * Lists a repository's past conversations and deletes or resumes them, keeping the list, the
 * selection and the progress flags that views watch. Slow work goes through `offMainThread` on
 * copies of the service and its arguments, and the coroutines write the results back into the
 * model. Deleting ends in a reload, which replaces the list and the selection together. Both ways
 * of resuming build an operation and hand it to `resume`, which runs it through the error log,
 * tells the caller on success and then clears the resuming flag.
 */
#include "SessionFeature/Conversations/RepositorySessionsModel.h"

#include "CorvantaDomain/Kit/PathNames.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/LaunchProgress.h"

#include <exception>
#include <set>
#include <sys/stat.h>

namespace corvanta {

namespace {

// A file or a folder; a link counts by what it points at, as the file manager's test does.
bool existsOnDisk(const std::string& path) {
    struct stat status {};
    // Any failure of stat counts as missing, including a parent folder that may not be searched.
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

// The repository's linked worktrees; none when git cannot list them.
std::set<std::string> worktreePaths(const SessionService& service, const Repository& repository) {
    std::set<std::string> paths;
    try {
        for (const auto& worktree : service.git.worktrees(repository))
            paths.insert(worktree.path);
    } catch (...) {
    }
    return paths;
}

} // namespace

std::shared_ptr<RepositorySessionsModel>
RepositorySessionsModel::make(Repository repository, SessionService service,
                              std::optional<std::string> worktreePath,
                              std::shared_ptr<LaunchProgress> progress, ErrorLog& errors) {
    // The model has to be held by a shared pointer from the start, since its coroutines call
    // shared_from_this().
    return std::shared_ptr<RepositorySessionsModel>(new RepositorySessionsModel(
        std::move(repository), std::move(service), std::move(worktreePath), std::move(progress), errors));
}

RepositorySessionsModel::RepositorySessionsModel(Repository repository, SessionService service,
                                                 std::optional<std::string> worktreePath,
                                                 std::shared_ptr<LaunchProgress> progress, ErrorLog& errors)
    : repository_(std::move(repository)), service_(std::move(service)), progress_(std::move(progress)),
      worktreePath_(std::move(worktreePath)), errors_(errors) {
    // The lambda holds its own copies, so it can run off the main thread without touching the
    // model.
    listSessions = [service = service_, repository = repository_] {
        return service.repositorySessions(repository);
    };
    fileExists = existsOnDisk;
}

void RepositorySessionsModel::setSelected(std::optional<TranscriptSession> session) {
    if (session == selected_)
        return;
    selected_ = std::move(session);
    emit selectedChanged();
}

void RepositorySessionsModel::setSessions(std::vector<Pair> sessions) {
    sessions_ = std::move(sessions);
    // Signals on every call, unlike the other setters, which stay silent when the value is
    // unchanged.
    emit sessionsChanged();
}

void RepositorySessionsModel::setResuming(bool resuming) {
    if (resuming == isResuming_)
        return;
    isResuming_ = resuming;
    emit isResumingChanged();
}

void RepositorySessionsModel::setHasLoaded(bool loaded) {
    if (loaded == hasLoaded_)
        return;
    hasLoaded_ = loaded;
    emit hasLoadedChanged();
}

// The selection carries no folder, so it is looked up by id in the current list. The first match
// decides: if its folder is gone the answer is none, and later entries are not tried.
std::optional<std::string> RepositorySessionsModel::selectedWorktreePath() const {
    if (!selected_)
        return std::nullopt;
    for (const auto& pair : sessions_) {
        if (pair.session.id != selected_->id)
            continue;
        if (fileExists(pair.worktreePath))
            return pair.worktreePath;
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<> RepositorySessionsModel::load() {
    auto self = shared_from_this();
    // Lowered first, so views see a loading phase on every call; `reload` on its own leaves the
    // flag alone.
    setHasLoaded(false);
    auto reloading = reload();
    co_await reloading;
    setHasLoaded(true);
}

QCoro::Task<> RepositorySessionsModel::reload() {
    // Keeps the model alive while the coroutine is suspended, even if its owner lets go of it.
    auto self = shared_from_this();
    auto reading = offMainThread(listSessions);
    auto listed = co_await reading;
    std::vector<Pair> kept;
    for (auto& pair : listed)
        if (!worktreePath_ || pair.worktreePath == *worktreePath_)
            kept.push_back(std::move(pair));
    // Copied out before the list is moved away below.
    std::optional<TranscriptSession> first;
    if (!kept.empty())
        first = kept.front().session;
    // The list goes in before the selection, so a listener of selectedChanged that asks for the
    // worktree path searches the new list. The selection moves to the first entry, or to none for
    // an empty list, whatever was selected before.
    setSessions(std::move(kept));
    setSelected(std::move(first));
}

void RepositorySessionsModel::deleteConversation(const TranscriptSession& session) {
    // The task is not awaited; a failed deletion reaches the user through the error log.
    removing(session);
}

// The session is taken by value because the coroutine runs on after the caller's reference may
// have gone.
QCoro::Task<> RepositorySessionsModel::removing(TranscriptSession session) {
    auto self = shared_from_this();
    try {
        auto deleting = offMainThread([service = service_, session] { service.deleteConversation(session); });
        co_await deleting;
    } catch (...) {
        errors_.report(errorDescription(std::current_exception()));
        // A failed deletion leaves the list and the selection as they were.
        co_return;
    }
    auto reloading = reload();
    co_await reloading;
}

void RepositorySessionsModel::resumeSelectedHere(OnResumed onResumed) {
    auto path = selectedWorktreePath();
    // Resuming in place needs the conversation's folder to exist still; otherwise nothing starts
    // and no flag is raised.
    if (!selected_ || !path)
        return;
    setResuming(true);
    if (progress_)
        progress_->begin("Resuming here");
    auto worktree = resumeWorktree(*path);
    // Copied, so selecting another conversation during the resume does not change which one is
    // resumed.
    auto session = *selected_;
    // The operation keeps its captures in the lambda object, not in the coroutine's own frame, so
    // that object must live until the task ends. It only copies from them, which lets it be called
    // again.
    resume(
        resumeLabel(session),
        [service = service_, session, worktree]() -> QCoro::Task<> {
            auto resuming =
                offMainThread([service, session, worktree] { (void)service.resumePast(session, worktree); });
            co_await resuming;
        },
        std::move(onResumed));
}

void RepositorySessionsModel::resumeSelected(OnResumed onResumed) {
    // A missing folder is no obstacle here, since the conversation gets a new worktree.
    if (!selected_)
        return;
    setResuming(true);
    if (progress_)
        progress_->begin("Resuming into a fresh worktree");
    auto session = *selected_;
    auto label = resumeLabel(session);
    resume(
        label,
        [service = service_, session, repository = repository_, label, errors = &errors_]() -> QCoro::Task<> {
            auto listing =
                offMainThread([service, repository] { return worktreePaths(service, repository); });
            // Listed before the attempt, so that a failure can be traced to what it left: with a
            // and b before and a, b and c after, the note names c.
            auto before = co_await listing;
            std::exception_ptr failure;
            try {
                auto resuming = offMainThread([service, session, repository] {
                    (void)service.resumeInNewWorktree(session, repository);
                });
                co_await resuming;
            } catch (...) {
                // Kept for later because co_await is not allowed inside a catch block, and the
                // worktrees must be listed again first.
                failure = std::current_exception();
            }
            if (!failure)
                co_return;
            // A failed attempt may leave the worktree it made; the next one makes another.
            auto relisting =
                offMainThread([service, repository] { return worktreePaths(service, repository); });
            auto after = co_await relisting;
            for (const auto& path : after)
                if (!before.contains(path))
                    errors->note(label + ": the failed attempt left the worktree " + path);
            // Passed on after the notes, so the caller still sees the attempt as failed.
            std::rethrow_exception(failure);
        },
        std::move(onResumed));
}

QCoro::Task<> RepositorySessionsModel::resume(std::string what, Operation operation, OnResumed onResumed) {
    auto self = shared_from_this();
    auto attempting = errors_.attemptingTwice(std::move(what), std::move(operation));
    auto succeeded = co_await attempting;
    if (succeeded && onResumed) {
        // The callback finishes before the flag drops, so the model still counts as resuming while
        // the caller reacts. After a failure it is skipped and the flag drops all the same.
        auto told = onResumed();
        co_await told;
    }
    setResuming(false);
}

std::string RepositorySessionsModel::resumeLabel(const TranscriptSession& session) {
    return "Resuming " + (session.title.empty() ? std::string("an untitled conversation") : session.title);
}

std::string RepositorySessionsModel::title(const Pair& pair) const {
    if (!pair.session.title.empty())
        return pair.session.title;
    // An untitled conversation goes by its folder: "/work/app/fix-login" gives "fix-login".
    auto components = pathNames(pair.worktreePath);
    if (components.empty())
        return "Untitled conversation";
    return components.back();
}

std::string RepositorySessionsModel::location(const std::string& worktreePath) const {
    // The last two names are shown: "/work/app/fix-login" gives "app/fix-login", with " (deleted)"
    // added when the folder is gone.
    auto components = pathNames(worktreePath);
    std::string text;
    if (components.size() >= 2)
        text = components[components.size() - 2] + "/" + components.back();
    else if (!components.empty())
        text = components.back();
    if (!fileExists(worktreePath))
        text += " (deleted)";
    return text;
}

Worktree RepositorySessionsModel::resumeWorktree(const std::string& path) const {
    auto components = pathNames(path);
    Worktree worktree;
    worktree.repositoryName = repository_.name;
    worktree.repositoryPath = repository_.path;
    // The branch is filled from the folder's last name, or the repository's name when the path has
    // none; git is not asked.
    worktree.branch = components.empty() ? repository_.name : components.back();
    worktree.path = path;
    worktree.isHostDirectory = false;
    return worktree;
}

} // namespace corvanta
