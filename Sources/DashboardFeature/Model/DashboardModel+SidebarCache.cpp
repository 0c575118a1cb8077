/*
 * Carries the sidebar across runs: rows and their git stacks are flattened into the state record,
 * and the constructor rebuilds them from it before a reading has run. Saving copies what it needs
 * on the main thread and leaves the write to the `writes_` queue. Restoring goes the other way
 * through the model's setters, groups first, because the saved selection is then looked up among
 * the restored rows.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "DashboardFeature/Model/DashboardModel.h"

namespace corvanta {

namespace {

// A null `stack` leaves `stackCheckedOut` unset, and restoring takes that as "no stack was
// derived", so the path gets neither a stack nor a due date.
CachedWorktree cachedRow(const WorktreeItem& item, const BranchStack* stack) {
    CachedWorktree row;
    row.branch = item.worktree.branch;
    row.path = item.worktree.path;
    row.isHostDirectory = item.worktree.isHostDirectory;
    row.isDirty = item.isDirty;
    row.aheadOfUpstream = item.aheadOfUpstream;
    row.aheadOfDefault = item.aheadOfDefault;
    row.behindDefault = item.behindDefault;
    row.behindUpstream = item.behindUpstream;
    row.lastActivityAt = item.lastActivityAt;
    // Just the fact is kept, not the session: restoring turns it into an entry of the awaited
    // sessions.
    row.hasSession = item.session.has_value();
    if (stack) {
        row.stackBase = stack->base;
        row.stackBranches = stack->branches;
        row.stackCheckedOut = stack->checkedOut;
    }
    return row;
}

// Restored rows carry no session, past sessions or unread mark: only a reading knows those.
WorktreeItem restoredRow(const CachedRepository& repository, const CachedWorktree& row) {
    WorktreeItem item;
    item.worktree = Worktree{repository.name, repository.path, row.branch, row.path, row.isHostDirectory};
    item.isDirty = row.isDirty;
    item.aheadOfUpstream = row.aheadOfUpstream;
    item.aheadOfDefault = row.aheadOfDefault;
    item.behindDefault = row.behindDefault;
    item.behindUpstream = row.behindUpstream;
    item.lastActivityAt = row.lastActivityAt;
    return item;
}

} // namespace

void DashboardModel::cacheSidebar(const std::vector<RepositoryGroup>& groups) {
    // Cleared before anything else, so an earlier count cannot stand for the snapshot made here.
    cachedSidebarVersion_.reset();
    std::vector<CachedRepository> snapshot;
    snapshot.reserve(groups.size());
    for (const auto& group : groups) {
        CachedRepository repository{
            group.repository.name, group.repository.fullName, group.defaultBranch, group.repository.path, {}};
        for (const auto& item : group.items) {
            // A placeholder stands for a launch under way, which does not outlive the process. A
            // repository with nothing but placeholders is still saved, with no rows.
            if (item.isPlaceholder())
                continue;
            auto stack = derivedStacks_.find(item.worktree.path);
            repository.worktrees.push_back(
                cachedRow(item, stack != derivedStacks_.end() ? &stack->second : nullptr));
        }
        snapshot.push_back(std::move(repository));
    }
    // The store skips the write when the snapshot is unchanged; a failed write costs only the cache.
    writes_->async([store = store_, snapshot = std::move(snapshot)] {
        // The closure holds copies of the store and the snapshot, not the model, so the queue
        // never touches fields of the main thread.
        store.update([&](AppMetadata& record) { record.cachedSidebar = snapshot; });
    });
}

void DashboardModel::restoreCachedSidebar() {
    // A snapshot that no longer decodes leaves the store with the empty record: no rows, a normal start.
    auto record = store_.load();
    std::vector<RepositoryGroup> groups;
    std::map<std::string, BranchStack> stacks;
    std::map<std::string, Date> nextDerivation;
    std::set<std::string> awaited;
    // One full interval from now, for every restored stack. A row restored without a stack gets no
    // entry, which `refreshStacks` treats as due at once.
    auto due = now().adding(AppSettings::stackInterval(*environment_.defaults));
    for (const auto& repository : record.cachedSidebar) {
        RepositoryGroup group{
            Repository{repository.name, repository.path, repository.fullName}, {}, repository.defaultBranch};
        for (const auto& row : repository.worktrees) {
            group.items.push_back(restoredRow(repository, row));
            if (row.stackCheckedOut) {
                stacks[row.path] =
                    BranchStack{row.stackBase, row.stackBranches, *row.stackCheckedOut, std::nullopt};
                nextDerivation[row.path] = due;
            }
            if (row.hasSession)
                awaited.insert(row.path);
        }
        groups.push_back(std::move(group));
    }
    setGroups(groups);
    setDerivedStacks(std::move(stacks));
    setNextStackDerivation(std::move(nextDerivation));
    setAwaitedSessions(std::move(awaited));
    // Without cached groups `hasLoaded` stays false and the selection is left alone.
    if (groups_.empty())
        return;
    setHasLoaded(true);

    std::optional<WorktreeItem> remembered;
    if (auto saved = environment_.defaults->string(SessionService::selectedWorktreeKey)) {
        for (const auto& group : groups_) {
            for (const auto& item : group.items)
                if (item.worktree.path == *saved) {
                    remembered = item;
                    break;
                }
            // The inner `break` leaves one group only; this ends the search at the first match.
            if (remembered)
                break;
        }
    }
    setSelection(std::move(remembered));
    // True only when the saved path was found: if its row is gone, the selection is empty and this
    // stays false.
    setHasRestoredSelection(selection_.has_value());
}

} // namespace corvanta
