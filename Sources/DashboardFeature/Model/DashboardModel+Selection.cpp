/*
 * Moves the selection between rows, applies what follows from a new one, and gathers agent choices
 * and a repository's open issues, pull requests and advisories. Revealing a row expands its
 * repository and sets the selection; selectionRules, given the earlier selection, saves the path,
 * marks the row seen and asks for its repository to be read again. The issue and pull request
 * listings catch a failure on the worker and carry it back beside the items, and told then reports
 * it and words it for the caller.
 */
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <exception>

namespace corvanta {

void DashboardModel::selectionRules(const std::optional<WorktreeItem>& old) {
    if (!selection_)
        return;
    // A fresh copy of the same row, as every reading hands over, is no new selection.
    if (old && old->worktree.path == selection_->worktree.path)
        return;
    auto path = selection_->worktree.path;
    auto repositoryPath = selection_->worktree.repositoryPath;

    // fixSelection looks this path up among the rows to restore the selection. A placeholder's
    // path gives way to that of the new worktree, so saving it would leave a path that no longer
    // has a row.
    if (!selection_->isPlaceholder())
        environment_.defaults->set(SessionService::selectedWorktreeKey, UserDefaults::Value(path));
    writes_->async([service = service_, path] { service.markSeen(path); });

    // The rows shown now lose their unread mark at once, without waiting for markSeen or for a
    // reading. The groups are set only if a mark was really cleared.
    auto groups = groups_;
    bool cleared = false;
    for (auto& group : groups)
        for (auto& item : group.items)
            if (item.worktree.path == path && item.hasUnread) {
                item.hasUnread = false;
                cleared = true;
            }
    if (cleared)
        setGroups(std::move(groups));

    // Only leaves the wish: no reading starts here, and the next performRefresh takes it up.
    if (!pendingForces_.contains(repositoryPath)) {
        auto forces = pendingForces_;
        forces.insert(repositoryPath);
        setPendingForces(std::move(forces));
    }
}

// Closes the new-session form and the finder first; reveal alone leaves both as they are.
void DashboardModel::select(const WorktreeItem& item) {
    setShowsNewSession(false);
    setShowsRepositoryFinder(false);
    reveal(item);
}

// Takes the first row of the repository's group. Without a repository, a matching group or a row
// in it, the selection stays.
void DashboardModel::selectMainCheckout(const std::optional<Repository>& repository) {
    if (!repository)
        return;
    for (const auto& group : groups_) {
        if (group.repository.path != repository->path)
            continue;
        if (!group.items.empty()) {
            // Copied, so that the row outlives groups_ being replaced while it is revealed:
            // selectionRules can set new groups.
            auto first = group.items.front();
            reveal(first);
        }
        return;
    }
}

void DashboardModel::openNewSession(const std::optional<Repository>& repository,
                                    std::optional<std::string> base) {
    setNewSessionBase(std::move(base));
    setNewSessionRepository(repository);
    setShowsNewSession(true);
    // Goes through reveal and not select, which would close the form just opened.
    selectMainCheckout(repository);
}

// The collapsed repositories are stored as paths separated by line breaks, and the row's
// repository is taken out of them. Expanding "/b" turns "/a", "/b", "/c" into "/a", "/c"; a row
// that no group holds falls back on its own repository path.
void DashboardModel::reveal(const WorktreeItem& item) {
    auto stored = environment_.defaults->string(collapsedRepositoriesKey).value_or("");
    auto group = groupHolding(groups_, item);
    auto expanded = group ? group->repository.path : item.worktree.repositoryPath;
    std::string kept;
    std::string_view rest = stored;
    // The views point into `stored`, which must stay unchanged until the loop ends. On the last
    // line `end` is npos: substr then takes all that is left, and `rest` becomes empty.
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (!line.empty() && line != expanded)
            kept += (kept.empty() ? "" : "\n") + std::string(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // Blank lines are dropped too, so a list that ended in a line break is written once more
    // without it.
    if (kept != stored)
        environment_.defaults->set(collapsedRepositoriesKey, UserDefaults::Value(kept));
    setSelection(item);
}

bool DashboardModel::isAwaitingSession(const WorktreeItem& item) const {
    return awaitedSessions_.contains(item.worktree.path);
}

AgentChoices DashboardModel::launchChoices(AgentKind agent) const {
    auto own = service_.launchChoices(agent);
    AgentChoices choices;
    // A discovered list holds even when empty: the tool said it offers nothing.
    auto discovered = discoveredModels_.find(agent);
    choices.models = discovered != discoveredModels_.end() ? discovered->second : own.models;
    choices.efforts = own.efforts;
    // Asked after the models are settled, since the defaults are worked out for the list really
    // offered, discovered or own.
    auto defaults = service_.launchDefaults(agent, choices.models);
    choices.defaultModel = defaults.model;
    choices.defaultEffort = defaults.effort;
    if (auto names = modelNames_.find(agent); names != modelNames_.end())
        choices.names = names->second;
    if (auto version = installedVersions_.find(agent); version != installedVersions_.end())
        choices.version = version->second;
    return choices;
}

// Keeps the items and drops the message beside them: a failed listing looks like the stored list,
// or like an empty one if nothing is stored.
QCoro::Task<std::vector<IssueSummary>> DashboardModel::openIssues(Repository repository) {
    auto listing = listOpenIssues(std::move(repository));
    auto listed = co_await listing;
    co_return std::move(listed.items);
}

// The message is dropped here as well; as listOpenPullRequests has no stored list to fall back on,
// a failure gives an empty list.
QCoro::Task<std::vector<PullRequestSummary>> DashboardModel::openPullRequests(Repository repository) {
    auto listing = listOpenPullRequests(std::move(repository));
    auto listed = co_await listing;
    co_return std::move(listed.items);
}

namespace {

// A listing's answer off the main thread: the items, or the failure to hand to the status there.
template <class T> struct Answer {
    std::vector<T> items;
    // Null when the listing succeeded, even with no items.
    std::exception_ptr failure;
    bool lacksOrigin = false;
};

// Whether the failure is the host's refusal for a repository it keeps no record of.
bool isUnrecordedRefusal(const std::exception_ptr& failure) {
    try {
        // Rethrowing is how the type behind the pointer is learned. The pointer must not be null,
        // which rethrow_exception does not allow, so both callers test it first.
        std::rethrow_exception(failure);
    } catch (const RepositoryMirror::Disagreement&) {
        return false;
    } catch (const RepositoryMirror::Unrecorded&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Whether a refused repository has no origin at all, asked at once: the sidebar's reading of the
// origins may not have reached it yet when a listing is first refused.
bool refusedWithoutOrigin(const GitClient& git, const std::exception_ptr& failure, const std::string& path) {
    // Git is asked only after an unrecorded refusal; a success or another failure costs no further
    // call.
    if (!failure || !isUnrecordedRefusal(failure))
        return false;
    try {
        return !git.configuredOrigin(path).has_value();
    } catch (const std::exception&) {
        return true;
    }
}

// The failure goes to the service status on the main thread: a refusal reaches the messages at once.
// A repository without any origin has nothing to record and nothing on GitHub: the picker says that,
// and the messages nothing.
template <class T>
DashboardModel::SourceListing<T> told(ServiceStatus& status, Answer<T> answer, const std::string& operation,
                                      const Repository& repository, bool lacksOrigin) {
    // Either the model's reading of the origins or the worker's own look is enough, but the
    // failure must still be the unrecorded refusal: a network error is reported as such even
    // without an origin. Nothing is recorded with the status on this way out.
    if (answer.failure && (lacksOrigin || answer.lacksOrigin) && isUnrecordedRefusal(answer.failure))
        return {std::move(answer.items),
                repository.name + " has no origin, so there is no GitHub repository to list them from."};
    if (!answer.failure) {
        // Uses the same operation name as the failure below, so both concern one entry. An empty
        // listing counts as a success too.
        status.recordSuccess(operation);
        return {std::move(answer.items), std::nullopt};
    }
    try {
        std::rethrow_exception(answer.failure);
    } catch (const std::exception& failure) {
        status.record(failure, operation, ServiceStatus::holdSeconds);
        return {std::move(answer.items), std::string(failure.what())};
    } catch (...) {
        // What is thrown here is no std::exception and has no text to show, so the caller gets a
        // fixed sentence and the status is told nothing.
        return {std::move(answer.items), std::string("The listing could not be read.")};
    }
}

} // namespace

QCoro::Task<DashboardModel::SourceListing<IssueSummary>>
DashboardModel::listOpenIssues(Repository repository) {
    auto reading = offMain([service = service_, store = store_, repository] {
        Answer<IssueSummary> answer;
        // Caught here and not left to leave the worker, so that the stored issues can still be
        // added to the answer below.
        try {
            answer.items = service.listOpenIssues(repository);
        } catch (...) {
            answer.failure = std::current_exception();
        }
        answer.lacksOrigin = refusedWithoutOrigin(service.git, answer.failure, repository.path);
        // Only a list with items replaces the stored one. If 3 issues are stored and the service
        // now returns none, those 3 are returned and stay stored.
        if (!answer.items.empty()) {
            store.update(
                [&](AppMetadata& record) { record.openIssuesCache[repository.path] = answer.items; });
            return answer;
        }
        // No open issues and a failed fetch alike keep the last list.
        auto record = store.load();
        if (auto cached = record.openIssuesCache.find(repository.path);
            cached != record.openIssuesCache.end())
            answer.items = cached->second;
        return answer;
    });
    // From here on the code is back on the main thread, where told may use the service status.
    auto answer = co_await reading;
    co_return told(*environment_.serviceStatus, std::move(answer), "Open issues of " + repository.name,
                   repository, lacksOrigin(repository.path));
}

QCoro::Task<DashboardModel::SourceListing<PullRequestSummary>>
DashboardModel::listOpenPullRequests(Repository repository) {
    // Unlike the issues, this neither reads nor writes the store.
    auto reading = offMain([service = service_, repository] {
        Answer<PullRequestSummary> answer;
        try {
            answer.items = service.openPullRequests(repository);
        } catch (...) {
            answer.failure = std::current_exception();
        }
        answer.lacksOrigin = refusedWithoutOrigin(service.git, answer.failure, repository.path);
        return answer;
    });
    auto answer = co_await reading;
    co_return told(*environment_.serviceStatus, std::move(answer), "Open pull requests of " + repository.name,
                   repository, lacksOrigin(repository.path));
}

// A failure becomes an empty list and does not reach the service status, so the caller cannot tell
// it from a repository without advisories.
QCoro::Task<std::vector<SecurityAdvisorySummary>> DashboardModel::securityAdvisories(Repository repository) {
    auto reading = offMain([service = service_, repository] {
        try {
            return service.securityAdvisories(repository);
        } catch (const std::exception&) {
            return std::vector<SecurityAdvisorySummary>{};
        }
    });
    co_return co_await reading;
}

} // namespace corvanta
