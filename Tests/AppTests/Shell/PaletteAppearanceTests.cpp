#include "AppTests/Support/AppRig.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "Shell/CorvantaApp.h"
#include "Shell/PaletteAppearance.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// A desktop theme that turns dark while the application runs reaches the sessions started after it:
// each start remembers the appearance of that moment, which its agent terminal then keeps.
TEST(PaletteAppearance, EachStartRemembersTheApplicationsAppearanceOfThatMoment) {
    testApplication();
    const QPalette light = QApplication::palette();
    ASSERT_EQ(PaletteAppearance::ofApplicationPalette(), TerminalAppearance::light);
    AppRig rig;
    {
        CorvantaApp app(rig.environment);
        const auto& service = app.dependencies().service;
        service.rememberTerminalScheme("/w/before");
        QApplication::setPalette(darkPalette());
        service.rememberTerminalScheme("/w/dark");
        QApplication::setPalette(light);
        service.rememberTerminalScheme("/w/light-again");
        EXPECT_EQ(service.launchAppearance("/w/before"), TerminalAppearance::light);
        EXPECT_EQ(service.launchAppearance("/w/dark"), TerminalAppearance::dark);
        EXPECT_EQ(service.launchAppearance("/w/light-again"), TerminalAppearance::light);
        app.dependencies().hookInstallation().waitForFinished();
    }
    // With the application's services gone, a theme change reaches nothing and breaks nothing.
    auto asked = PaletteAppearance::follow();
    QApplication::setPalette(darkPalette());
    EXPECT_EQ(asked(), TerminalAppearance::dark);
    QApplication::setPalette(light);
    EXPECT_EQ(asked(), TerminalAppearance::light);
}

} // namespace
} // namespace corvanta::testing
