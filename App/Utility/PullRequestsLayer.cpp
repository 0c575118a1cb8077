/*
 * Builds the pull-request tab from the application's shared services and later hands it new facts
 * about its worktree. Both paths turn the target into view arguments through one helper, so a new
 * tab and an updated one read it alike. The environment is set only when the tab is made, and it
 * points into the dependencies, which must therefore outlive the tab.
 */
#include "Utility/PullRequestsLayer.h"

#include "CorvantaUI/Foundation/DesktopActions.h"
#include "Menus/CommandTable.h"
#include "PRFeature/Views/PullRequestsView.h"
#include "Shell/AppDependencies.h"
#include "Utility/FileOpenerHolder.h"

#include <QObject>
#include <QWidget>

namespace corvanta {

namespace {

PullRequestsView::Arguments arguments(AppDependencies& dependencies, const PullRequestsTarget& target) {
    // The target marks a missing branch or worktree path with an empty string, while the view
    // takes an optional: "" becomes none and "main" stays "main".
    auto given = [](const std::string& text) { return text.empty() ? std::nullopt : std::optional(text); };
    return {target.repository,          target.items,         dependencies.github,
            dependencies.service,       dependencies.store,   given(target.branch),
            given(target.worktreePath), target.defaultBranch, target.isMainCheckout};
}

} // namespace

QWidget* makePullRequestsLayer(AppDependencies& dependencies, const PullRequestsTarget& target,
                               std::function<void()> openSettings) {
    // Made before the tab because the environment below needs the opener's address; it has no
    // owner until it is parented to the tab.
    auto* holder = new FileOpenerHolder(*dependencies.defaults);
    auto* defaults = dependencies.defaults.get();
    auto* observed = dependencies.observableDefaults.get();

    PullRequestsView::Environment environment;
    environment.defaults = observed;
    environment.model.defaults = dependencies.defaults;
    environment.model.errorLog = &dependencies.errorLog;
    environment.model.serviceStatus = &dependencies.serviceStatus;
    environment.model.drafts = dependencies.pullRequestDrafts;
    environment.row = {defaults, &dependencies.linkOpener};
    // Takes the row as it stands now, so the row must be filled in first.
    environment.pane.row = environment.row;
    environment.pane.conversation = {observed, &dependencies.errorLog, &dependencies.serviceStatus,
                                     &holder->opener, &dependencies.linkOpener};
    environment.pane.defaults = observed;
    environment.pane.openSettings = std::move(openSettings);
    environment.footer.defaults = defaults;
    environment.footer.links = &dependencies.linkOpener;
    environment.footer.desktop = DesktopActions::system();
    // The footer's hover help names the menu's keys for the same commands.
    environment.footer.pushShortcut = CommandTable::keys(AppCommand::push);
    environment.footer.rebaseShortcut = CommandTable::keys(AppCommand::rebaseOnOrigin);
    environment.composer.defaults = defaults;

    auto* tab = new PullRequestsView(arguments(dependencies, target), std::move(environment));
    // From here the holder is deleted with the tab, after the tab's own destructor has run, so the
    // opener stays valid until then.
    holder->setParent(tab);
    return tab;
}

void updatePullRequestsLayer(AppDependencies& dependencies, QWidget* layer,
                             const PullRequestsTarget& target) {
    // The cast gives null for a null layer as well as for another kind, and then nothing happens.
    if (auto* tab = qobject_cast<PullRequestsView*>(layer))
        tab->setArguments(arguments(dependencies, target));
}

} // namespace corvanta
