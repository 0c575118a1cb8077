/*
 * Runs every kind of agent launch through one pipeline. Each request packs its input into a draft,
 * kept with any failure, and into a service call, then names either a repository and placeholder
 * for a new worktree or the path of an existing row. The pipeline shows progress on that row and
 * runs the call off the main thread; on failure it records the draft under the row's path, and on
 * success it waits for the agent, rereads the listings until the session appears and reveals its
 * row. Shared maps, sets and groups are copied, changed and handed back whole through their
 * setters.
 */
#include "CorvantaData/Sessions/Worktrees/WorktreeCreation.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaUI/Kit/MainThreadReporter.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <QPointer>
#include <algorithm>

namespace corvanta {

namespace {

constexpr int agentSettleMilliseconds = 20000;
// With the pause below, 20 readings add up to 10 seconds of waiting, plus the time the readings
// themselves take.
constexpr int listingReadings = 20;
constexpr double listingPauseSeconds = 0.5;

WorktreeItem placeholderRow(const Repository& repository, const std::string& name) {
    WorktreeItem row;
    row.worktree.repositoryName = repository.name;
    row.worktree.repositoryPath = repository.path;
    row.worktree.branch = name;
    // The unique suffix keeps apart two launches with the same name in one repository. For
    // "/src/app" and "issue-7" the path is "/src/app", the marker, "issue-7-" and the identifier.
    // Failures and progress are keyed by this path, and the marker lets it be told from a real
    // folder.
    row.worktree.path = repository.path + std::string(Worktree::placeholderMarker) + name + "-" + makeUuid();
    return row;
}

bool holdsPath(const RepositoryGroup& group, const std::string& path) {
    return std::any_of(group.items.begin(), group.items.end(),
                       [&](const WorktreeItem& item) { return item.worktree.path == path; });
}

// Directly below the group's first row, or first in an empty group.
void insertBelowFirst(RepositoryGroup& group, const WorktreeItem& row) {
    // The empty case is needed because begin() + 1 would lie past the end of an empty vector.
    auto at = group.items.empty() ? group.items.begin() : group.items.begin() + 1;
    group.items.insert(at, row);
}

} // namespace

// Makes a short row name from the first four words of a prompt, lowercased and joined by
// underscores: "Fix the login-page bug" becomes "fix_the_login_page". Anything but a letter or
// number ends a word, so "don't" counts as two, "don" and "t".
std::string DashboardModel::placeholderName(std::string_view prompt) {
    constexpr std::size_t wordsKept = 4;
    // Composed first, so an accent typed as a combining mark stays inside its letter's word.
    auto text = unicode::nfc(prompt);
    std::vector<std::string> words;
    std::string word;
    for (auto character : unicode::graphemes(text)) {
        // The first code point decides for the whole grapheme, so a letter is kept together with
        // its combining marks.
        auto first = unicode::firstCodePoint(character);
        if (unicode::isAlphabetic(first) || unicode::isNumeric(first)) {
            word += character;
            continue;
        }
        // Several separators in a row find the word empty and add nothing. The exchange takes the
        // word and leaves an empty one for the next letters.
        if (!word.empty())
            words.push_back(unicode::lowercased(std::exchange(word, {})));
        if (words.size() == wordsKept)
            break;
    }
    // A prompt that ends in a letter or number has no separator after its last word, so that word
    // is added here.
    if (!word.empty() && words.size() < wordsKept)
        words.push_back(unicode::lowercased(word));
    // Reached for an empty prompt or one of punctuation only, such as "?!".
    if (words.empty())
        return "new_session";
    std::string name = words.front();
    for (std::size_t index = 1; index < words.size(); ++index)
        name += "_" + words[index];
    return name;
}

// --- The seven requests --------------------------------------------------------------------------------

QCoro::Task<std::optional<LaunchFailure>>
DashboardModel::createSession(Repository repository, std::string prompt, AgentKind agent,
                              AgentLaunchOptions options, std::optional<std::string> baseBranch) {
    // Records the input as the user gave it, so that a failure can carry it back. The name is only
    // a label for the temporary row; the service call is not given it.
    LaunchDraft draft{prompt, PromptSource::prompt, agent, options, std::nullopt, std::nullopt, baseBranch};
    auto name = placeholderName(prompt);
    // The operation captures copies of the arguments because it runs on another thread after this
    // statement. This request hands the failure back to its caller; the other six drop the result,
    // and their failures are found in launchFailures_.
    auto launching =
        run(std::move(draft), repository, std::move(name), std::nullopt, [=](const SessionService& service) {
            return service.createSession(repository, prompt, agent, options, baseBranch);
        });
    co_return co_await launching;
}

QCoro::Task<> DashboardModel::createSessionFromIssue(std::int64_t number, Repository repository,
                                                     std::string context, AgentKind agent,
                                                     AgentLaunchOptions options,
                                                     std::optional<std::string> baseBranch) {
    LaunchDraft draft{context, PromptSource::issue, agent, options, number, std::nullopt, baseBranch};
    // The placeholder for issue 42 reads "issue-42".
    auto launching = run(std::move(draft), repository, "issue-" + std::to_string(number), std::nullopt,
                         [=](const SessionService& service) {
                             return service.createSessionFromIssue(number, repository, context, agent,
                                                                   options, baseBranch);
                         });
    co_await launching;
}

QCoro::Task<> DashboardModel::createSessionFromPullRequest(std::int64_t number, Repository repository,
                                                           std::string context, AgentKind agent,
                                                           AgentLaunchOptions options) {
    // The last field is empty: a pull request launch takes no base branch.
    LaunchDraft draft{context, PromptSource::pullRequest, agent, options, number, std::nullopt, std::nullopt};
    auto launching =
        run(std::move(draft), repository, "pr-" + std::to_string(number), std::nullopt,
            [=](const SessionService& service) {
                return service.createSessionFromPullRequest(number, repository, context, agent, options);
            });
    co_await launching;
}

QCoro::Task<> DashboardModel::createSessionFromAdvisory(std::string ghsaID, Repository repository,
                                                        std::string context, AgentKind agent,
                                                        AgentLaunchOptions options,
                                                        std::optional<std::string> baseBranch) {
    LaunchDraft draft{context, PromptSource::advisory, agent, options, std::nullopt, ghsaID, baseBranch};
    // Advisory launches share one fixed label; the identifier in the placeholder's path keeps
    // their rows apart.
    auto launching = run(std::move(draft), repository, std::string(ReferencedSessions::advisoryBranch),
                         std::nullopt, [=](const SessionService& service) {
                             return service.createSessionFromAdvisory(ghsaID, repository, context, agent,
                                                                      options, baseBranch);
                         });
    co_await launching;
}

QCoro::Task<> DashboardModel::launchAgent(Worktree worktree, std::string prompt, AgentKind agent,
                                          AgentLaunchOptions options) {
    LaunchDraft draft{prompt, PromptSource::prompt, agent, options, std::nullopt, std::nullopt, std::nullopt};
    // No repository or placeholder is passed, so no temporary row is made: progress and failure
    // attach to the worktree's own path, and the later readings are not forced for a repository.
    auto launching =
        run(std::move(draft), std::nullopt, std::nullopt, worktree.path, [=](const SessionService& service) {
            return service.launchAgent(worktree, prompt, agent, options);
        });
    co_await launching;
}

QCoro::Task<> DashboardModel::launchAgentFromIssue(std::int64_t number, Worktree worktree,
                                                   std::string context, AgentKind agent,
                                                   AgentLaunchOptions options) {
    LaunchDraft draft{context, PromptSource::issue, agent, options, number, std::nullopt, std::nullopt};
    // The draft keeps the issue number beside the context, as both are needed to repeat the
    // launch.
    auto launching =
        run(std::move(draft), std::nullopt, std::nullopt, worktree.path, [=](const SessionService& service) {
            return service.launchAgentFromIssue(number, worktree, context, agent, options);
        });
    co_await launching;
}

QCoro::Task<> DashboardModel::launchAgentFromAdvisory(std::string ghsaID, Worktree worktree,
                                                      std::string context, AgentKind agent,
                                                      AgentLaunchOptions options) {
    LaunchDraft draft{context, PromptSource::advisory, agent, options, std::nullopt, ghsaID, std::nullopt};
    auto launching =
        run(std::move(draft), std::nullopt, std::nullopt, worktree.path, [=](const SessionService& service) {
            return service.launchAgentFromAdvisory(ghsaID, worktree, context, agent, options);
        });
    co_await launching;
}

// --- The pipeline ----------------------------------------------------------------------------------------

QCoro::Task<std::optional<LaunchFailure>> DashboardModel::run(LaunchDraft draft,
                                                              std::optional<Repository> repository,
                                                              std::optional<std::string> placeholder,
                                                              std::optional<std::string> at,
                                                              LaunchOperation operation) {
    std::optional<WorktreeItem> pending;
    auto rowPath = at;
    if (repository && placeholder) {
        pending = insertPlaceholder(*repository, *placeholder);
        rowPath = pending->worktree.path;
    }
    auto progress = LaunchProgress::make();
    if (rowPath) {
        auto failures = launchFailures_;
        // A new attempt on the same row clears the failure left by the last one.
        failures.erase(*rowPath);
        setLaunchFailures(std::move(failures));
        auto progresses = launchProgresses_;
        // Replaces the progress of an earlier launch on this row. That launch may still be
        // running, which is why forgetProgress compares pointers.
        progresses[*rowPath] = progress;
        setLaunchProgresses(std::move(progresses));
    }
    progress->begin("Starting");
    setShowsNewSession(false);
    if (pending)
        reveal(*pending);

    // A step saying the remotes were not fetched is also a message: the narration goes once the agent runs.
    const auto about = repository ? repository->name : std::string();
    // Lines can still arrive after the model is gone, so it is held by a guarded pointer, while
    // the progress object is shared and stays alive.
    auto narrate = mainThreadReporter(
        [progress, model = QPointer<DashboardModel>(this), about](const std::string& line) {
            progress->report(line);
            if (model && line.starts_with(WorktreeCreation::notFetchedStep))
                model->environment_.errorLog->report(line, about, std::nullopt);
        });
    auto reporting = service_.reporting(std::move(narrate));
    std::optional<std::string> sessionName;
    std::exception_ptr error;
    try {
        // The service copy and the operation are captured by value, so the work on the other
        // thread does not reach into this object.
        auto launching = offMain([reporting, operation] { return operation(reporting); });
        sessionName = co_await launching;
    } catch (...) {
        error = std::current_exception();
    }
    if (!sessionName) {
        // The placeholder row is not removed on this path: the failure is stored under its path
        // and needs the row to be shown on. Only the progress goes.
        auto failure = fail(errorDescription(error), draft, rowPath, pending);
        if (rowPath)
            forgetProgress(*rowPath, progress);
        co_return failure;
    }
    auto name = *sessionName;

    // Has to come before the readings below, which pair the new session with its row by this
    // recorded name.
    rememberLaunch(name);
    progress->report("Waiting for quolt to see the agent settle");
    // Whether it settled in time changes nothing: the readings below look for the session either way.
    auto settling = offMain([quolt = service_.quolt, name, stop = launchStop_.token()] {
        return quolt.waitForAgent(name, agentSettleMilliseconds, stop);
    });
    co_await settling;

    // Owns a copy of the name because the function is kept and called again across the suspensions
    // in refreshUntil.
    auto isListed = [name](const std::vector<WorktreeItem>& rows) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const WorktreeItem& row) { return row.session && row.session->name == name; });
    };
    // The new worktree is this launch's own doing, so its repository is read from git again rather than
    // left to the file watcher, which may report it late. Only such a reading also pairs the new
    // session with the row by the name recorded for it: a row read while the launch ran, before its
    // session existed, is otherwise only paired with a pane that reports the row's folder.
    std::optional<std::string> forcing;
    if (repository)
        forcing = repository->path;
    auto reading = refreshUntil(progress, isListed, launchStop_.token(), forcing);
    co_await reading;

    std::optional<WorktreeItem> found;
    // Searched anew because refreshUntil returns in the same way whether the session was listed,
    // the readings ran out or a stop was requested.
    for (const auto& row : allRows())
        if (row.session && row.session->name == name) {
            found = row;
            break;
        }
    if (found) {
        // Still on the launch's row: its placeholder, or the new worktree's row that took its place.
        bool selectionStayed = !selection_ || (rowPath && selection_->worktree.path == *rowPath) ||
                               selection_->worktree.path == found->worktree.path;
        // The launch closed the new-session form at its start, so an open one here was opened
        // since. In that case, or when the user has selected another row, the view is left where
        // it is.
        if (selectionStayed && !showsNewSession_ && !showsRepositoryFinder_) {
            progress->report("Listed; opening the pane of `" + name + "`");
            reveal(*found);
        }
    } else {
        // Not a failure: the agent was started, so nothing is recorded and the request still ends
        // normally.
        progress->report("`" + name + "` never appeared in a listing; select it by hand");
    }
    // Comes after the reveal, so the selection can move to the real row while the placeholder
    // still exists.
    if (pending)
        removePlaceholder(*pending);
    if (rowPath)
        forgetProgress(*rowPath, progress);
    co_return std::nullopt;
}

// Removes the row's progress only if it is the very object this launch created. If launch B took
// over the row from launch A, the end of A finds B's object and changes nothing.
void DashboardModel::forgetProgress(const std::string& rowPath,
                                    const std::shared_ptr<LaunchProgress>& progress) {
    // A later launch on the same row keeps its own narration.
    auto found = launchProgresses_.find(rowPath);
    if (found == launchProgresses_.end() || found->second != progress)
        return;
    auto progresses = launchProgresses_;
    progresses.erase(rowPath);
    setLaunchProgresses(std::move(progresses));
}

// The path joins deletingPaths_ before the row appears, and removePlaceholder or fail takes it out
// again. If the model has no group for the repository, no row is shown, but the row is still
// returned and its path serves as the key for the launch.
WorktreeItem DashboardModel::insertPlaceholder(const Repository& repository, const std::string& branch) {
    auto row = placeholderRow(repository, branch);
    auto deleting = deletingPaths_;
    deleting.insert(row.worktree.path);
    setDeletingPaths(std::move(deleting));
    auto groups = groups_;
    for (auto& group : groups)
        if (group.repository.path == repository.path) {
            insertBelowFirst(group, row);
            setGroups(std::move(groups));
            // Must follow at once: the groups were moved away, so another pass of the loop would
            // use an emptied vector.
            break;
        }
    return row;
}

// Undoes both halves of insertPlaceholder. A row that a reading has already dropped does no harm,
// since erasing an absent path changes nothing.
void DashboardModel::removePlaceholder(const WorktreeItem& placeholder) {
    auto deleting = deletingPaths_;
    deleting.erase(placeholder.worktree.path);
    setDeletingPaths(std::move(deleting));
    setGroups(forgetting(placeholder.worktree.path, groups_));
}

// Reports the message, makes sure a new-worktree launch still has its row, and stores the failure
// under the row's path. The row is restored first, so it is there when the failure map changes.
LaunchFailure DashboardModel::fail(const std::string& message, const LaunchDraft& draft,
                                   const std::optional<std::string>& rowPath,
                                   const std::optional<WorktreeItem>& pending) {
    report(message);
    LaunchFailure failure{message, draft};
    if (pending) {
        auto groups = groups_;
        for (auto& group : groups)
            if (group.repository.path == pending->worktree.repositoryPath) {
                // A reading may have dropped the row meanwhile: the failure needs it back.
                if (!holdsPath(group, pending->worktree.path)) {
                    insertBelowFirst(group, *pending);
                    setGroups(std::move(groups));
                }
                // Leaves the loop whether or not the row was restored; after a restore the local
                // groups have been moved from and must not be read again.
                break;
            }
    }
    if (rowPath) {
        auto failures = launchFailures_;
        failures[*rowPath] = failure;
        setLaunchFailures(std::move(failures));
        // Only placeholders were put into deletingPaths_ by a launch, so an existing worktree's
        // entry there is left alone. Once taken out, the placeholder stays as an ordinary row that
        // carries the failure.
        if (Worktree::isPlaceholderPath(*rowPath)) {
            auto deleting = deletingPaths_;
            deleting.erase(*rowPath);
            setDeletingPaths(std::move(deleting));
        }
    }
    return failure;
}

// Reads the listings until the given test accepts the rows, a stop is requested or 20 readings
// have been made. The first reading happens without a pause. Nothing is returned, so callers look
// for their row themselves.
QCoro::Task<> DashboardModel::refreshUntil(std::shared_ptr<LaunchProgress> narrating,
                                           std::function<bool(const std::vector<WorktreeItem>&)> listed,
                                           std::stop_token stop, std::optional<std::string> forcing) {
    // A caller without a progress object of its own narrates into the model's general one.
    auto progress = narrating ? narrating : launchProgress_;
    progress->report("Reading every worktree and session again to list it");
    for (int readings = 0;;) {
        auto refreshing = refresh(forcing, true);
        co_await refreshing;
        if (listed(allRows()))
            co_return;
        // Said after the first miss only, so that 20 readings do not add 20 identical lines.
        if (readings == 0)
            progress->report("Not listed yet; reading again every half second");
        auto pausing = sleep(listingPauseSeconds, stop);
        co_await pausing;
        // Tested right after the pause, so a stop requested meanwhile prevents another reading.
        if (stop.stop_requested())
            co_return;
        if (++readings == listingReadings)
            co_return;
    }
}

// Returns copies in group order, so callers can go on using the rows after the groups are
// replaced.
std::vector<WorktreeItem> DashboardModel::allRows() const {
    std::vector<WorktreeItem> rows;
    for (const auto& group : groups_)
        rows.insert(rows.end(), group.items.begin(), group.items.end());
    return rows;
}

// Drops the session from the rows at this path but keeps the rows themselves, unlike forgetting,
// which removes them.
void DashboardModel::forgetSession(const std::string& path) {
    auto groups = groups_;
    for (auto& group : groups)
        for (auto& item : group.items)
            if (item.worktree.path == path)
                item = item.withoutSession();
    setGroups(std::move(groups));
    // The selection is a copy of a row and would still hold the old session, so it is renewed when
    // it points at this path.
    if (!selection_ || selection_->worktree.path != path)
        return;
    std::optional<WorktreeItem> row;
    for (const auto& item : allRows())
        if (item.worktree.path == path) {
            row = item;
            break;
        }
    // If no row has the path any more, this clears the selection.
    setSelection(std::move(row));
}

// Works on a copy and leaves the given groups unchanged. A group whose last row goes stays in the
// result, empty.
std::vector<RepositoryGroup> DashboardModel::forgetting(const std::string& path,
                                                        const std::vector<RepositoryGroup>& groups) {
    auto kept = groups;
    for (auto& group : kept)
        std::erase_if(group.items, [&](const WorktreeItem& item) { return item.worktree.path == path; });
    return kept;
}

// Discards a failed launch together with its row. deletingPaths_ needs no change here, since fail
// has already taken the placeholder's path out of it.
void DashboardModel::forgetPlaceholder(const Worktree& worktree) {
    auto failures = launchFailures_;
    failures.erase(worktree.path);
    setLaunchFailures(std::move(failures));
    auto groups = forgetting(worktree.path, groups_);
    // Passed as a copy, not moved, because the same groups are written to the sidebar cache next.
    // Without that step the cache could keep the discarded row.
    setGroups(groups);
    cacheSidebar(groups);
}

} // namespace corvanta
