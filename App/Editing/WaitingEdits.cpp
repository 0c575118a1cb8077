/*
 * Reads lists of edit requests on a worker thread and handles them on the main thread, one list at
 * a time. For each list, requests that no row holds are answered, the other waiting ones become
 * the queue, the direct ones are carried out, and a new front of the queue is shown and claimed.
 * Service calls run off the main thread and are awaited, and the stop token is tested after each.
 * The ids in handled_ and shown_ keep a list that is read again from repeating an action. Drafts
 * stay in memory while their edit is queued, until a copies folder is set.
 */
#include "Editing/WaitingEdits.h"

#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Menus/RequestCounters.h"
#include "ReviewFeature/Editor/UnsavedCopy.h"

#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

// The path is the root or lies below it, by the words of both.
bool holds(const std::string& root, const std::string& path) {
    // The slash test keeps siblings out: for the root "/a/b", "/a/bc" also starts with the root
    // but has "c" at index 4, where "/a/b/c" has the slash.
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// The first listed row whose worktree holds the path.
std::optional<WorktreeItem> rowHolding(const DashboardModel& dashboard, const std::string& path) {
    // The row is returned as a copy, so callers can go on using it after they change the
    // dashboard's selection.
    for (const auto& group : dashboard.groups())
        for (const auto& item : group.items)
            if (holds(item.worktree.path, path))
                return item;
    return std::nullopt;
}

// The path with "." and ".." taken out by its words; a relative path counts from the requester's
// working directory. None when neither gives an absolute path.
std::optional<std::string> requestedPath(const ExternalEdit& edit) {
    std::string path = edit.path;
    if (!path.starts_with('/')) {
        // An empty path is refused here; joined to the working directory, it would name that
        // directory.
        if (path.empty() || !edit.workingDirectory.starts_with('/'))
            return std::nullopt;
        path = edit.workingDirectory + "/" + path;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The last part ends at path.size(), which puts start one past it and ends the loop.
    // "/a/./b/../c" pushes "a", skips ".", pushes and pops "b", then pushes "c", giving "/a/c".
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        auto part = path.substr(start, end - start);
        // A ".." with nothing left to take out is dropped, so the path cannot climb above "/".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts)
        result += "/" + part;
    return result.empty() ? "/" : result;
}

// A file that can be read: a regular file (after links), not a folder, a pipe or a device.
bool isReadableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

} // namespace

WaitingEdits::WaitingEdits(UserDefaults& defaults, ErrorLog& errorLog, FileOpener opener,
                           std::function<void()> bringForward, QObject* parent)
    : QObject(parent), defaults_(defaults), errorLog_(errorLog), opener_(std::move(opener)),
      bringForward_(std::move(bringForward)) {}

QCoro::Task<> WaitingEdits::watch(const SessionService& service, DashboardModel& dashboard,
                                  std::function<bool(const std::string&)> prefersCentreEditor,
                                  std::stop_token stop,
                                  std::optional<std::chrono::milliseconds> sweepInterval) {
    prefersCentreEditor_ = std::move(prefersCentreEditor);
    std::shared_ptr<PendingEditStream> stream = service.pendingEdits(sweepInterval);
    while (!stop.stop_requested()) {
        // The worker's call holds its own share of the stream, which keeps the stream alive for as
        // long as that call runs.
        auto waiting = offMainThread([stream, stop] { return stream->next(stop); });
        auto list = co_await waiting;
        // No list means the stream has ended or was stopped, so the following ends too.
        if (!list || stop.stop_requested())
            break;
        auto handling = handle(*list, service, dashboard, stop);
        if (!co_await handling)
            break;
    }
}

// Returns false when a stop was requested during an await; the caller then leaves its loop. The
// service and dashboard are held by reference across the awaits and must outlive the call.
QCoro::Task<bool> WaitingEdits::handle(const std::vector<ExternalEdit>& list, const SessionService& service,
                                       DashboardModel& dashboard, std::stop_token stop) {
    std::set<std::string> listed;
    for (const auto& edit : list)
        listed.insert(edit.id);
    // An id missing from the new list can no longer be acted on twice, so it is forgotten and the
    // set stays no larger than the lists need.
    std::erase_if(handled_, [&](const std::string& id) { return !listed.contains(id); });

    std::vector<ExternalEdit> edits;
    for (const auto& edit : list) {
        if (!edit.waitsForAnswer() || handled_.contains(edit.id))
            continue;
        if (!rowHolding(dashboard, edit.workingDirectory)) {
            // No worktree's editor would offer it, so its program would wait for ever: it is
            // answered as abandoned.
            handled_.insert(edit.id);
            errorLog_.report(unknownWorktreeMessage + edit.workingDirectory);
            auto answering = offMainThread([&service, edit] { service.finishEdit(edit, false); });
            co_await answering;
            if (stop.stop_requested())
                co_return false;
            continue;
        }
        edits.push_back(edit);
    }
    // Set in one go after the loop, so observers are told at most once per list and not of a
    // half-built queue.
    setAll(std::move(edits));
    if (all_.empty())
        restorePreviousPane();

    // Requests that wait for no answer are carried out in list order, each marked as handled
    // before the service is asked to discard it.
    for (const auto& edit : list) {
        if (edit.waitsForAnswer() || handled_.contains(edit.id))
            continue;
        handled_.insert(edit.id);
        act(edit, dashboard);
        auto discarding = offMainThread([&service, edit] { service.discardEdit(edit); });
        co_await discarding;
        if (stop.stop_requested())
            co_return false;
    }

    // A front that is already shown is left alone, so lists that still begin with A do not raise
    // the window again. When A leaves a queue of A and B, B is taken over here without the earlier
    // tab coming back in between.
    if (!all_.empty() && shown_ != all_.front().id) {
        auto first = all_.front();
        shown_ = first.id;
        takeOverPane(first, dashboard);
        auto claiming = offMainThread([&service, first] { service.claimEdit(first); });
        co_await claiming;
        if (stop.stop_requested())
            co_return false;
    }
    co_return true;
}

void WaitingEdits::setAll(std::vector<ExternalEdit> edits) {
    // An unchanged queue emits nothing, so views do not rebuild for a list that was merely read
    // again.
    if (edits == all_)
        return;
    all_ = std::move(edits);
    // A draft goes with its edit: once the id has left the queue, no view can ask for that text.
    std::erase_if(drafts_, [this](const auto& draft) {
        return std::ranges::none_of(all_, [&](const ExternalEdit& edit) { return edit.id == draft.first; });
    });
    emit allChanged();
}

std::optional<std::string> WaitingEdits::draft(const std::string& editID) const {
    auto found = drafts_.find(editID);
    if (found == drafts_.end())
        return std::nullopt;
    return found->second;
}

bool WaitingEdits::keepDraft(const std::string& editID, std::optional<std::string> text) {
    if (!text) {
        drafts_.erase(editID);
        return true;
    }
    // Only while the edit waits: an answered one that has left the queue keeps nothing.
    if (std::ranges::any_of(all_, [&](const ExternalEdit& edit) { return edit.id == editID; }))
        drafts_[editID] = std::move(*text);
    // After the copies folder is set, typing that is handed in late goes straight on into a copy
    // instead of staying in the map.
    if (copiesFolder_)
        keepDraftsAsCopies(*copiesFolder_);
    return true;
}

void WaitingEdits::keepDraftsAsCopies(const std::string& folder) {
    copiesFolder_ = folder;
    // The map is emptied before the copies are written, so a later call writes just what was
    // handed in since and no draft is copied twice.
    for (const auto& [id, text] : std::exchange(drafts_, {})) {
        // A draft knows only its edit's id; the path that the copy is made for comes from the
        // queue.
        auto edit = std::ranges::find(all_, id, &ExternalEdit::id);
        if (edit != all_.end())
            keepUnsavedAndSay(folder, edit->path, text, closedWhileWaiting(fileio::nameOf(edit->path)));
    }
}

std::optional<ExternalEdit> WaitingEdits::edit(const std::string& worktreePath) const {
    for (const auto& edit : all_)
        if (edit.belongsToWorktree(worktreePath))
            return edit;
    return std::nullopt;
}

void WaitingEdits::restorePreviousPane() {
    // The saved tab is used up here, so a second call does not override a tab the user has chosen
    // since.
    if (!previousTab_)
        return;
    auto tab = std::exchange(previousTab_, std::nullopt);
    defaults_.set(UtilityTabTarget::key, *tab);
}

void WaitingEdits::takeOverPane(const ExternalEdit& edit, DashboardModel& dashboard) {
    if (bringForward_)
        bringForward_();
    std::optional<std::string> target;
    // The row that holds the working directory is selected; without one, the present selection
    // decides which editor serves.
    if (auto row = rowHolding(dashboard, edit.workingDirectory)) {
        dashboard.select(*row);
        target = row->worktree.path;
    } else if (const auto& selection = dashboard.selection()) {
        target = selection->worktree.path;
    }
    // The centre editor of that worktree serves the request; the utility pane stays as it is.
    if (target && prefersCentreEditor_(*target))
        return;
    // Only the first takeover saves the tab. If "review" is shown when A and then B take over,
    // saving again for B would store the editor tab, and the user would not get "review" back.
    if (!previousTab_)
        previousTab_ = defaults_.string(UtilityTabTarget::key).value_or("review");
    RequestCounters::showUtilityTab(defaults_, UtilityTabTarget::editor);
}

void WaitingEdits::act(const ExternalEdit& edit, DashboardModel& dashboard) {
    if (bringForward_)
        bringForward_();
    auto path = requestedPath(edit);
    std::optional<WorktreeItem> row;
    if (path)
        row = rowHolding(dashboard, *path);
    // The worktree that holds the requested path wins over the one the request was made from.
    if (!row)
        row = rowHolding(dashboard, edit.workingDirectory);
    if (row) {
        dashboard.select(*row);
        // Selecting the row completes a request that is not to open a file, and also one to open
        // whose path could not be worked out.
        if (edit.kind != ExternalEdit::Kind::open || !path)
            return;
        // The relative path starts after the root and its slash: root "/w/a" and path "/w/a/src/x"
        // give substr(5), which is "src/x". The root itself has no relative part and goes by its
        // absolute path.
        const auto& root = row->worktree.path;
        // Inside the worktree by its words: opened by its relative path, which the opener refuses
        // when a link on the way leads out of the worktree.
        if (holds(root, *path) && *path != root)
            opener_.openRelativePath(path->substr(root.size() + 1), std::nullopt, root);
        else
            opener_.openAbsolutePath(*path, std::nullopt, root);
        return;
    }
    const auto& selection = dashboard.selection();
    // A file outside the listed worktrees is opened beside the selected one, provided it is a
    // readable regular file; otherwise the request ends in the log message below.
    if (edit.kind == ExternalEdit::Kind::open && path && selection && isReadableFile(*path)) {
        opener_.openAbsolutePath(*path, std::nullopt, selection->worktree.path);
        return;
    }
    errorLog_.report(unknownWorktreeMessage + edit.path);
}

} // namespace corvanta
