/*
 * Gives sidebar tests one object that holds the model, settings and avatars, and builds views over
 * them. A test fills the model and the two lookup maps, and view() connects them to a new view
 * through actions(). Choices made in the view come back as paths in the three vectors, while its
 * lookups read the maps at the time of the call. Most of the closures hold the rig's address, so
 * the rig has to outlive the views it makes.
 */
#pragma once
// A sidebar over a dashboard model on real repositories: the rig's workspace, an avatar store that
// never goes online, and actions that record what the list asked for.
#include "CorvantaUI/Foundation/OwnerAvatarStore.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <QUrl>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::testing {

struct SidebarRig : DashboardRig {
    std::unique_ptr<DashboardModel> dashboard = model();
    ObservableDefaults observed{*defaults};
    OwnerAvatarStore avatars{
        OwnerAvatarStore::Options{QUrl("http://127.0.0.1:9/"), sandbox / "avatars", [] { return false; }}};
    std::vector<std::string> selected;                      // worktree paths
    std::vector<std::string> mainCheckouts;                 // repository paths
    std::vector<std::string> deleted;                       // worktree paths
    std::map<std::string, PullRequestSummary> pullRequests; // by worktree path
    std::map<std::string, std::string> feedback;            // by worktree path

    // A path with no entry in pullRequests or feedback yields nullopt, so a row has neither until
    // a test adds one. Entries added after the view was built are still found.
    SidebarActions actions() {
        SidebarActions made;
        made.select = [this](const WorktreeItem& item) { selected.push_back(item.worktree.path); };
        made.selectMainCheckout = [this](const Repository& repository) {
            mainCheckouts.push_back(repository.path);
        };
        made.deleteItem = [this](const WorktreeItem& item) { deleted.push_back(item.worktree.path); };
        made.pullRequest = [this](const WorktreeItem& item) -> std::optional<PullRequestSummary> {
            auto found = pullRequests.find(item.worktree.path);
            return found == pullRequests.end() ? std::nullopt : std::optional(found->second);
        };
        made.feedbackStatus = [this](const WorktreeItem& item) -> std::optional<std::string> {
            auto found = feedback.find(item.worktree.path);
            return found == feedback.end() ? std::nullopt : std::optional(found->second);
        };
        // This closure keeps its own git value instead of the rig's address, and it reads real
        // facts from the repository instead of recording the call.
        made.readDeleteFacts = [git = service().git](const WorktreeItem& item) {
            return readDeleteFacts(git, item);
        };
        return made;
    }

    std::unique_ptr<DashboardView> view(QString home = "/home/nobody") {
        return std::make_unique<DashboardView>(*dashboard, observed, avatars, actions(), home, false);
    }

    // Builds a row's value only, and creates nothing on disk or in git. Passing the repository's
    // own path gives the main checkout's row; for a host directory the caller sets isHostDirectory
    // afterwards.
    static WorktreeItem item(const Repository& repository, std::string path, std::string branch) {
        WorktreeItem made;
        made.worktree = Worktree{repository.name, repository.path, std::move(branch), std::move(path), false};
        made.aheadOfDefault = 0;
        return made;
    }
};

} // namespace corvanta::testing
