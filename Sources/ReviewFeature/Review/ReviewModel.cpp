/*
 * Holds the review's state and tells observers about changes to it. Most setters pass through
 * assign, which stores a value and emits changed with the field's name when the value differs. The
 * scope has a second home in the user defaults, keyed by worktree path: setScope writes it there,
 * the constructor reads it back, and followChanges moves the scope by itself only while nothing is
 * stored. The other parts of the class build on these setters and must use them for observers to
 * notice.
 */
#include "ReviewFeature/Review/ReviewModel.h"

#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"

#include <QPointer>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace corvanta {

namespace {

// The error_code overload does not throw; a path that cannot be examined counts as missing.
bool pathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The scope chosen for the worktree; none while nothing it names is stored.
std::optional<ReviewScope> chosenScope(const std::string& worktreePath, const UserDefaults& defaults) {
    auto value = defaults.object(ReviewModel::scopeKey(worktreePath));
    // A stored value of another type is treated like no choice at all.
    if (!value || !value->is_string())
        return std::nullopt;
    return reviewScopeFromStorageName(value->get<std::string>());
}

} // namespace

ReviewModel::ReviewModel(std::string worktreePath, std::string repositoryName, GitClient git,
                         BaseRefProvider baseRefProvider, DraftMessage draftMessage,
                         FetchThreads fetchThreads, SetThreadResolved setThreadResolved,
                         Environment environment, QObject* parent)
    : QObject(parent), repositoryName_(std::move(repositoryName)), draftMessage_(std::move(draftMessage)),
      worktreePath_(std::move(worktreePath)), pendingResolution_([](const ReviewThread&) { return false; }),
      worktreeExists_(pathExists), git_(std::move(git)), fetchThreads_(std::move(fetchThreads)),
      setThreadResolved_(std::move(setThreadResolved)), baseRefProvider_(std::move(baseRefProvider)),
      environment_(environment) {
    // The defaults have no fallback, since the scope is read from them below; the error log and
    // service status fall back to the shared ones.
    if (!environment_.defaults)
        throw std::invalid_argument("A review model needs a user-defaults store.");
    if (!environment_.errorLog)
        environment_.errorLog = &ErrorLog::shared();
    if (!environment_.serviceStatus)
        environment_.serviceStatus = &ServiceStatus::shared();
    // The default is not stored: until the user picks a scope, the reload picks one (followChanges).
    if (auto chosen = chosenScope(worktreePath_, *environment_.defaults))
        setScope(*chosen);
}

std::string ReviewModel::scopeKey(const std::string& worktreePath) {
    return "reviewScope#" + worktreePath;
}

// Unlike chosenScope, this always gives a scope, so a caller cannot tell a stored last commit from
// the default.
ReviewModel::Scope ReviewModel::rememberedScope(const std::string& worktreePath,
                                                const UserDefaults& defaults) {
    return chosenScope(worktreePath, defaults).value_or(Scope::lastCommit);
}

// Until a scope is chosen for the worktree, the review moves from the last commit to the uncommitted
// changes once there are any (an agent's fresh work), and stays there: a commit of them leaves the
// scope where the user committed.
QCoro::Task<> ReviewModel::followChanges() {
    if (scope_ != Scope::lastCommit || chosenScope(worktreePath_, *environment_.defaults))
        co_return;
    QPointer<ReviewModel> self(this);
    auto asking = offMainThread([git = git_, path = worktreePath_] { return git.isDirty(path); });
    bool dirty = co_await asking;
    // Everything is checked again because the user may have picked a scope while git was being
    // asked, and that choice must win.
    if (!self || !dirty || scope_ != Scope::lastCommit || chosenScope(worktreePath_, *environment_.defaults))
        co_return;
    // Assigned directly rather than through setScope, which would store the scope as the user's
    // choice. The exclusions are cleared because they belong to the last commit's files.
    scope_ = Scope::uncommitted;
    setExcludedFromCommit({});
    emit changed(Field::scope);
}

void ReviewModel::remember(Scope scope) {
    environment_.defaults->set(scopeKey(worktreePath_), UserDefaults::Value(storageName(scope)));
}

std::vector<ReviewThread> ReviewModel::threads(const std::string& path) const {
    std::vector<ReviewThread> found;
    for (const auto& thread : threads_)
        if (thread.path == path)
            found.push_back(thread);
    return found;
}

// The marks are matched anywhere in the path and with exact case, so Cargo.lock matches by its
// ending and Assets.xcassets/icon.png by its folder.
bool ReviewModel::isGenerated(const std::string& path) {
    static constexpr std::array<std::string_view, 5> marks{".pbxproj", "Package.resolved", ".lock",
                                                           "Gemfile.lock", ".xcassets"};
    for (auto mark : marks)
        if (path.find(mark) != std::string::npos)
            return true;
    return false;
}

// The field holds the new value before changed is emitted, so a directly connected slot reads the
// new state. Setting an equal value emits nothing, which keeps a reload that finds no difference
// quiet.
template <class T> void ReviewModel::assign(T& field, T value, Field name) {
    if (field == value)
        return;
    field = std::move(value);
    emit changed(name);
}

void ReviewModel::setFiles(std::vector<DiffFile> value) {
    assign(files_, std::move(value), Field::files);
}
void ReviewModel::setLocalReviewContext(std::string value) {
    assign(localReviewContext_, std::move(value), Field::localReviewContext);
}
void ReviewModel::setHasLoaded(bool value) {
    assign(hasLoaded_, value, Field::hasLoaded);
}
void ReviewModel::setIsRepositoryAvailable(bool value) {
    assign(isRepositoryAvailable_, value, Field::isRepositoryAvailable);
}
void ReviewModel::setShowsUncommitted(bool value) {
    assign(showsUncommitted_, value, Field::showsUncommitted);
}
void ReviewModel::setExcludedFromCommit(std::set<std::string> value) {
    assign(excludedFromCommit_, std::move(value), Field::excludedFromCommit);
}
void ReviewModel::setLastCommitHash(std::optional<std::string> value) {
    assign(lastCommitHash_, std::move(value), Field::lastCommitHash);
}
void ReviewModel::setIsAmending(bool value) {
    assign(isAmending_, value, Field::isAmending);
}
void ReviewModel::setFindTargets(std::vector<FindTarget> value) {
    assign(findTargets_, std::move(value), Field::findTargets);
}
void ReviewModel::setCurrentFind(std::int64_t value) {
    assign(currentFind_, value, Field::currentFind);
}
void ReviewModel::setCommitMessage(std::string value) {
    assign(commitMessage_, std::move(value), Field::commitMessage);
}
void ReviewModel::setHidesWhitespace(bool value) {
    assign(hidesWhitespace_, value, Field::hidesWhitespace);
}
void ReviewModel::setSelections(std::map<std::string, std::set<DiffSelection>> value) {
    assign(selections_, std::move(value), Field::selections);
}
void ReviewModel::setStatus(std::optional<std::string> value) {
    assign(status_, std::move(value), Field::status);
}
void ReviewModel::setBranchCommits(std::vector<std::string> value) {
    assign(branchCommits_, std::move(value), Field::branchCommits);
}
void ReviewModel::setThreads(std::vector<ReviewThread> value) {
    assign(threads_, std::move(value), Field::threads);
}
void ReviewModel::setHasUpstream(bool value) {
    assign(hasUpstream_, value, Field::hasUpstream);
}
// Emits on every call, even when the same target is set again.
void ReviewModel::setStackTarget(std::optional<StackTarget> value) {
    stackTarget_ = std::move(value);
    emit changed(Field::stackTarget);
}
void ReviewModel::setCommitTarget(std::optional<std::string> value) {
    assign(commitTarget_, std::move(value), Field::commitTarget);
}
// Callables cannot be compared for equality, so this setter and the two after it skip assign and
// emit each time.
void ReviewModel::setResolveOnPush(ResolveOnPush value) {
    resolveOnPush_ = std::move(value);
    emit changed(Field::resolveOnPush);
}
void ReviewModel::setPendingResolution(PendingResolution value) {
    pendingResolution_ = std::move(value);
    emit changed(Field::pendingResolution);
}
void ReviewModel::setWorktreeExists(WorktreeExists value) {
    worktreeExists_ = std::move(value);
    emit changed(Field::worktreeExists);
}

// The exclusions are cleared before observers hear of the new scope, as they belong to the old
// scope's files.
void ReviewModel::setScope(Scope value) {
    if (value != scope_) {
        scope_ = value;
        setExcludedFromCommit({});
        emit changed(Field::scope);
    }
    // Stored even when the scope is unchanged: picking the last commit while it is already shown
    // makes it the user's choice, and followChanges then leaves it alone.
    remember(value);
}

// The query must be stored first, because updateFindTargets reads it from the field. The targets
// are recomputed even for an equal query, so setting it again refreshes them against the current
// files.
void ReviewModel::setFindQuery(std::string value) {
    assign(findQuery_, std::move(value), Field::findQuery);
    updateFindTargets();
}

} // namespace corvanta
