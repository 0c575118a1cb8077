/*
 * Runs a whole application on a test rig and checks its settings window. The shown tab and the
 * \"settingsPane\" key follow each other: turning a tab stores its tag at once, while a write from
 * elsewhere shows after the event loop has run. Close requests for the browser travel through the
 * same defaults to a listener. Every test waits for the hook installation before its application
 * is destroyed, so that this work does not outlast it.
 */
#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaUI/Controls/SettingsPaneLink.h"
#include "Settings/SettingsView.h"
#include "System/SettingsEvents.h"

#include <QTabWidget>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The search goes through all descendants, so the view may sit at any depth. The reference is good
// as long as the window lives.
SettingsView& viewOf(QWidget& window) {
    auto* view = window.findChild<SettingsView*>();
    EXPECT_NE(view, nullptr);
    return *view;
}

TEST(SettingsView, EightTabsInOrderOpeningOnGeneralForAFreshUser) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    auto& view = viewOf(app.openSettings());
    auto* tabs = view.tabs();
    // The number is asserted before the titles are compared, since the loop and the later page
    // checks build on it.
    ASSERT_EQ(tabs->count(), 8);
    std::vector<std::string> titles;
    for (int index = 0; index < tabs->count(); ++index) {
        titles.push_back(tabs->tabText(index).toStdString());
        EXPECT_FALSE(tabs->tabIcon(index).isNull()) << titles.back();
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Schedules", "Sessions", "Review", "Fonts",
                                                "Notifications", "Editor", "Advanced"}));
    EXPECT_EQ(tabs->width(), 760);
    EXPECT_EQ(view.shownPane(), "general");
    EXPECT_FALSE(app.dependencies().defaults->contains("settingsPane"))
        << "showing the default writes nothing";
    // Class names come from Qt's meta-object, namespace included, so the page types need not be
    // included here.
    EXPECT_STREQ(view.page("general")->metaObject()->className(), "corvanta::GeneralSettingsPane");
    EXPECT_STREQ(view.page("schedules")->metaObject()->className(), "corvanta::ScheduledPromptsView");
    EXPECT_STREQ(view.page("sessions")->metaObject()->className(), "corvanta::SessionManagerView");
    EXPECT_STREQ(view.page("fonts")->metaObject()->className(), "corvanta::FontsSettingsPane");
    EXPECT_STREQ(view.page("advanced")->metaObject()->className(), "corvanta::AdvancedSettingsPane");
    app.dependencies().hookInstallation().waitForFinished();
}

TEST(SettingsView, TheTabFollowsTheKeyBothWaysAndSurvivesARestart) {
    AppRig rig;
    {
        CorvantaApp app(rig.environment);
        auto& defaults = *app.dependencies().defaults;
        auto& view = viewOf(app.openSettings());
        // Index 7 is the last of the eight tabs, Advanced. The key is checked without running the
        // event loop, so the write has to happen within the call.
        view.tabs()->setCurrentIndex(7);
        EXPECT_EQ(defaults.string("settingsPane"), "advanced");

        defaults.set("settingsPane", UserDefaults::Value(std::string("fonts")));
        EXPECT_TRUE(processEventsUntil([&] { return view.shownPane() == "fonts"; }));

        // An unknown tag shows the first page and stays stored as it was.
        defaults.set("settingsPane", UserDefaults::Value(std::string("nonsense")));
        EXPECT_TRUE(processEventsUntil([&] { return view.shownPane() == "general"; }));
        EXPECT_EQ(defaults.string("settingsPane"), "nonsense");

        // The page shown is general while the key still says \"nonsense\". Turning the tab
        // overwrites it with \"advanced\", which the second application must find.
        view.tabs()->setCurrentIndex(7);
        app.dependencies().hookInstallation().waitForFinished();
    }
    // Built from the same environment after the first application has ended, so the page can come
    // only from what was stored.
    CorvantaApp again(rig.environment);
    EXPECT_EQ(viewOf(again.openSettings()).shownPane(), "advanced");
    again.dependencies().hookInstallation().waitForFinished();
}

TEST(SettingsView, APaneLinkOpensTheWindowOnItsPage) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    // The link carries the tag of its page and a callback that opens the window.
    SettingsPaneLink link(QStringLiteral("Manage Sessions…"), "sessions", *app.dependencies().defaults,
                          [&app] { app.openSettings(); });
    link.click();
    ASSERT_NE(app.settings().window(), nullptr);
    EXPECT_TRUE(app.settings().window()->isVisible());
    auto& view = viewOf(*app.settings().window());
    EXPECT_EQ(view.shownPane(), "sessions");

    // With the window open and on another page, the link turns it back.
    view.tabs()->setCurrentIndex(0);
    link.click();
    EXPECT_TRUE(processEventsUntil([&] { return view.shownPane() == "sessions"; }));
    app.dependencies().hookInstallation().waitForFinished();
}

TEST(SettingsView, TheCloseBrowserRequestReachesTheMainWindowWithItsPath) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    std::vector<std::string> closed;
    // The listener appends to closed, which is declared earlier and therefore outlives it.
    SettingsEvents events(*app.dependencies().observableDefaults, {},
                          [&closed](const std::string& path) { closed.push_back(path); });
    auto& defaults = *app.dependencies().defaults;
    SettingsView::requestCloseBrowser(defaults, "/work/a tree");
    // The repeated path is the point here: its value does not change, so a listener watching the
    // path alone would miss it. The counter moves with each request and ends at 3.
    SettingsView::requestCloseBrowser(defaults, "/work/a tree");
    SettingsView::requestCloseBrowser(defaults, "/work/other");
    EXPECT_TRUE(processEventsUntil([&] { return closed.size() == 3; }));
    // The main window reads the path when the counter moves: had the counter gone first, it would read
    // the path of the request before.
    EXPECT_EQ(closed, (std::vector<std::string>{"/work/a tree", "/work/a tree", "/work/other"}));
    EXPECT_EQ(defaults.integer("closeBrowserRequest"), 3);
    app.dependencies().hookInstallation().waitForFinished();
}

TEST(SettingsView, PicturesOfEveryTab) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    auto& window = app.openSettings();
    auto& view = viewOf(window);
    window.resize(760, 620);
    for (int index = 0; index < view.tabs()->count(); ++index) {
        view.tabs()->setCurrentIndex(index);
        // The tag names the picture by position, so the pages table must be in the same order as
        // the tabs.
        const char* tag = SettingsView::pages[static_cast<std::size_t>(index)].tag;
        savePictures(window, "settings-" + QString::fromUtf8(tag).toStdString());
    }
    app.dependencies().hookInstallation().waitForFinished();
}

} // namespace
} // namespace corvanta::testing
