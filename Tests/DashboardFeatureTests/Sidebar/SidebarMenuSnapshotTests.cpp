// Renders the sidebar's context menus, the branch-switch popover and both steps of the repository
// finder into the build folder, in light and dark, for looking at.
#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Finder/RepositoryFinderPane.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/Menus/BranchSwitchPopover.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Text and surface roles are set as groups, so a window and its buttons share one shade. A role
// left out here is resolved from the palette the widget would otherwise inherit, so a control that
// paints with another role can still follow the machine's theme.
QPalette palette(bool dark) {
    QPalette made;
    const QColor window = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf2, 0xf2, 0xf2);
    const QColor base = dark ? QColor(0x26, 0x26, 0x26) : QColor(Qt::white);
    const QColor text = dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x1d, 0x1d, 0x1f);
    for (auto role : {QPalette::Window, QPalette::Button})
        made.setColor(role, window);
    made.setColor(QPalette::Base, base);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        made.setColor(role, text);
    made.setColor(QPalette::PlaceholderText, dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x8a, 0x8a, 0x8e));
    // setColor without a group writes the active, inactive and disabled groups alike. The disabled
    // colours therefore have to follow the Text and WindowText calls above, or those would
    // overwrite them.
    made.setColor(QPalette::Disabled, QPalette::Text,
                  dark ? QColor(0x7a, 0x7a, 0x7a) : QColor(0xa0, 0xa0, 0xa0));
    made.setColor(QPalette::Disabled, QPalette::WindowText,
                  dark ? QColor(0x7a, 0x7a, 0x7a) : QColor(0xa0, 0xa0, 0xa0));
    // Disabled text is drawn etched with the light colour.
    made.setColor(QPalette::Disabled, QPalette::Light, dark ? window : QColor(Qt::white));
    made.setColor(QPalette::Highlight, dark ? QColor(0x0a, 0x5f, 0xd0) : QColor(0x00, 0x64, 0xe1));
    made.setColor(QPalette::HighlightedText, Qt::white);
    return made;
}

// Saves the widget's picture as "png/<name>.png" and checks that the widget and each of `parts`, the
// views in it the picture is about, drew themselves.
QImage save(QWidget& widget, const std::string& name, std::vector<const QWidget*> parts = {}) {
    auto picture = snapshot(widget, QString::fromStdString(name));
    // The vector is the function's own copy, so putting the widget itself in front leaves the
    // caller's list as it was.
    parts.insert(parts.begin(), &widget);
    expectDrawn(picture, widget, parts, name);
    return picture;
}

// Member order matters: app, feature and held are filled by calls on rig, so rig is declared
// first. view comes last and is destroyed first, while the dashboard, settings and avatars it was
// built over still exist.
struct PopupSnapshotTest : ::testing::Test {
    // gtest destroys the fixture after TearDown, so the model settles while the view and the rig
    // are still whole.
    void TearDown() override { settle(*rig.dashboard); }

    SidebarRig rig;
    Repository app = rig.makeRepository("app");
    std::string feature = rig.addWorktree(app, "feature/login", "feature-login");
    std::string held = rig.addWorktree(app, "held", "held");
    std::unique_ptr<DashboardView> view;

    void SetUp() override {
        // These branches get no worktree, which gives the popover branches beyond the checked-out
        // ones. In Qt menu and button texts a single "&" marks a shortcut letter, so "docs&notes"
        // shows whether a name is drawn whole.
        for (const auto* branch : {"release/2.4", "spike-parser", "docs&notes"})
            rig.sandbox.git(app.path, {"branch", branch});
        await(rig.dashboard->refresh(std::nullopt, true));
        // groups is a copy, so the host row takes effect only through setGroups. The refresh has
        // to come first, because front() needs a group to exist.
        auto groups = rig.dashboard->groups();
        auto host = SidebarRig::item(app, "/home/ann/src/app-notes", "notes");
        host.worktree.isHostDirectory = true;
        groups.front().items.push_back(host);
        rig.dashboard->setGroups(groups);
        PullRequestSummary summary;
        summary.number = 42;
        summary.url = "https://github.com/acme/app/pull/42";
        // The rig looks pull requests up by worktree path when the view asks. The feature row and
        // the host row thus have number 42, while the main checkout has none.
        rig.pullRequests[feature] = summary;
        rig.pullRequests[host.worktree.path] = summary;
        view = rig.view();
    }
    // Searches the first group only and returns a copy. An unknown path throws, which fails the
    // test instead of handing the popover an empty row.
    WorktreeItem row(const std::string& path) const {
        for (const auto& item : rig.dashboard->groups().front().items)
            if (item.worktree.path == path)
                return item;
        throw std::runtime_error("no row");
    }
    // Takes ownership of the menu, so it is deleted even when an ASSERT returns early. Such a
    // return leaves only this function, and the caller goes on to the next menu. popup() is used
    // because it returns at once, where exec() would block until the menu closed.
    void renderMenu(QMenu* made, bool dark, const std::string& name) {
        std::unique_ptr<QMenu> menu(made);
        menu->setPalette(palette(dark));
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(processEventsUntil([&] { return menu->isVisible(); }));
        auto picture = save(*menu, name);
        ASSERT_FALSE(menu->actions().isEmpty()) << name;
        expectActionsDrawn(picture, *menu, name);
    }
};

TEST_F(PopupSnapshotTest, MenusAndTheBranchPopoverLightAndDark) {
    for (bool dark : {false, true}) {
        // The suffix keeps the two looks in separate files, for example "menu-worktree-dark"
        // beside "menu-worktree-light".
        const std::string look = dark ? "-dark" : "-light";
        renderMenu(view->rowMenu(feature), dark, "menu-worktree" + look);
        renderMenu(view->rowMenu(app.path), dark, "menu-main-checkout" + look);
        renderMenu(view->headerMenu(app.path), dark, "menu-repository" + look);
        renderMenu(view->rowMenu("/home/ann/src/app-notes"), dark, "menu-host-directory" + look);

        BranchSwitchPopover popover(
            row(feature), *rig.dashboard, [] {}, *rig.defaults);
        popover.setPalette(palette(dark));
        // Makes Qt fill the widget with the palette's Window colour before it paints itself.
        popover.setAutoFillBackground(true);
        popover.show();
        // branches() is an optional that gets its value while events run. It is dereferenced below
        // to find the rows, so the picture has to wait for it and then for the popover's height to
        // grow.
        ASSERT_TRUE(processEventsUntil([&] { return popover.branches().has_value(); }));
        ASSERT_TRUE(processEventsUntil([&] { return popover.measuredHeight() > 60; }));
        std::vector<const QWidget*> parts{popover.findChild<QWidget*>(QStringLiteral("currentBranch")),
                                          popover.branchList()};
        for (const auto& branch : *popover.branches())
            parts.push_back(popover.branchRow(branch));
        save(popover, "branch-popover" + look, parts);
    }
}

// model is made from rig, so it is declared after it and destroyed before it.
struct FinderSnapshotTest : ::testing::Test {
    void TearDown() override { settle(*model); }

    DashboardRig rig;
    std::unique_ptr<DashboardModel> model = rig.model();

    void render(bool dark) {
        const std::string look = dark ? "-dark" : "-light";
        // Four owners, and four repositories under acme, let one row check serve both steps.
        rig.store.update([](AppMetadata& record) {
            record.organisations = {"ann", "acme", "acme-labs", "tools-guild"};
            record.ownerRepositories["acme"] = {"acme/app", "acme/api", "acme/site", "acme/tools"};
        });
        model->setGroups({RepositoryGroup{Repository{"app", "/r/app", "acme/app"}, {}, "main"}});
        // render(false) leaves its error on the model that render(true) uses again. Clearing it
        // keeps the second owners picture free of the first run's message.
        model->setScreenError(std::nullopt);
        RepositoryFinderPane finder(*model, *rig.defaults);
        finder.setPalette(palette(dark));
        finder.setAutoFillBackground(true);
        finder.resize(700, 460);
        finder.show();
        // Rows count from 0, so row 3 is the fourth. Its frame must be visible as well, since a
        // row can be counted before it is shown.
        auto listsFour = [&] {
            return finder.resultList()->rowCount() == 4 && finder.resultList()->rowFrame(3)->isVisible();
        };
        // Reads the row frames at the moment of the call, so it is called again for the second
        // step instead of reusing the first step's pointers.
        auto shownRows = [&] {
            std::vector<const QWidget*> parts{finder.field()};
            for (int row = 0; row < 4; ++row)
                parts.push_back(finder.resultList()->rowFrame(row));
            return parts;
        };
        ASSERT_TRUE(processEventsUntil(listsFour));
        save(finder, "finder-owners" + look, shownRows());

        finder.pick("acme");
        // All four rows are still expected after this filter. "acme/site" and "acme/tools" have an
        // "a" only in the owner's part of the name.
        finder.field()->setText("a");
        model->setScreenError("Cloning acme/site failed: GraphQL: Could not resolve to a Repository");
        ASSERT_TRUE(processEventsUntil([&] { return listsFour() && finder.errorLine()->isVisible(); }));
        auto parts = shownRows();
        parts.push_back(finder.errorLine());
        save(finder, "finder-repositories" + look, parts);
    }
};

TEST_F(FinderSnapshotTest, BothStepsLightAndDark) {
    render(false);
    render(true);
}

} // namespace
} // namespace corvanta::testing
