/*
 * Checks where WindowConfigurator puts a window for given stored settings, and what it stores and
 * reports in return. Configured joins an in-memory store, a plain widget and the configurator, and
 * collects what the two callbacks receive. The store has to be filled before the configurator is
 * built, since the tests expect the frame to be set straight after construction. Placing goes on
 * after the window is shown, so show() waits for it to end.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "System/DisplayIdentity.h"
#include "System/WindowConfigurator.h"
#include "System/WindowPlacement.h"

#include <QScreen>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

struct Configured {
    InMemoryUserDefaults store;
    QWidget window;
    std::vector<bool> visibility;
    std::vector<WindowConfigurator::Placement> placements;
    WindowConfigurator* configurator;

    explicit Configured(const std::function<void(UserDefaults&)>& arrange = nullptr) {
        if (arrange)
            arrange(store);
        // Both callbacks capture this object, so it must stay where it is for as long as the
        // configurator can call them.
        configurator = new WindowConfigurator(
            &window, store, [this](bool visible) { visibility.push_back(visible); },
            [this](WindowConfigurator::Placement placement) { placements.push_back(placement); });
    }
    void show() {
        window.show();
        ASSERT_TRUE(processEventsUntil([&] { return !configurator->isPlacing(); }));
    }
};

TEST(WindowConfiguratorTest, AFirstLaunchTakesTheDefaultFrameAndRecordsItsDisplayButNoFrame) {
    testApplication();
    Configured configured;
    auto* screen = QGuiApplication::primaryScreen();
    // Checked before show(): the window has its frame before it is first visible.
    EXPECT_EQ(configured.window.geometry(), WindowPlacement::defaultFrame(DisplayIdentity::area(screen)));
    configured.show();
    ASSERT_EQ(configured.placements.size(), 1u);
    EXPECT_EQ(configured.placements[0],
              (WindowConfigurator::Placement{DisplayIdentity::number(DisplayIdentity::of(screen)), false}));
    EXPECT_EQ(configured.store.string("mainWindowDisplay"), DisplayIdentity::of(screen));
    EXPECT_EQ(configured.store.object("mainWindowFullScreen"), UserDefaults::Value(false));
    // A default frame is not a choice of the user's, so only the display and the full-screen state
    // are stored.
    EXPECT_FALSE(configured.store.contains("mainWindowFrame"));
    ASSERT_FALSE(configured.visibility.empty());
    EXPECT_TRUE(configured.visibility.back());
}

TEST(WindowConfiguratorTest, MovesOnTheSameDisplayRewriteOnlyTheFinalFrame) {
    testApplication();
    std::vector<std::string> frames;
    Configured configured;
    // The observer uses `frames` and the store; both are declared before it and so outlive it.
    auto observation = configured.store.observe("mainWindowFrame", [&](const std::string&) {
        frames.push_back(configured.store.string("mainWindowFrame").value_or(""));
    });
    configured.show();
    // No events are processed between the two moves, so a single write is expected, holding the
    // second: x 60, y 70, then width 700 and height 500.
    configured.window.setGeometry(40, 50, 700, 500);
    configured.window.setGeometry(60, 70, 700, 500);
    ASSERT_TRUE(processEventsUntil([&] { return !frames.empty(); }));
    EXPECT_EQ(frames, (std::vector<std::string>{"{{60, 70}, {700, 500}}"}));
    EXPECT_EQ(configured.placements.size(), 1u);
}

TEST(WindowConfiguratorTest, DamagedStoredPlacementGivesTheDefaultFrame) {
    testApplication();
    for (const char* text :
         {"{{nan, 0}, {800, 600}}", "{{0, 0}, {100000000, 600}}", "{{0, 0}, {600, 800}}", "x"}) {
        // The display name matches no screen either, so the default frame on the primary screen is
        // expected for each text.
        Configured configured([&](UserDefaults& store) {
            store.set("mainWindowFrame", text);
            store.set("mainWindowDisplay", "no such display");
        });
        EXPECT_EQ(configured.window.geometry(),
                  WindowPlacement::defaultFrame(DisplayIdentity::area(QGuiApplication::primaryScreen())))
            << text;
    }
}

} // namespace
} // namespace corvanta::testing
