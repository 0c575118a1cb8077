/*
 * Compares icon images with and without the tint, then checks the sidebar's colour in a shown main
 * window. The icon tests pass icons through iconImage first, so that == and single pixels can be
 * compared. The sidebar test builds a whole application: it waits for the dashboard to load before
 * it grabs a picture, and for the running tasks and the hook installation to finish before the
 * application is destroyed.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "System/FlavourIcon.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Restores the application's icon whatever a test does to it.
struct KeptIcon {
    QIcon before = QGuiApplication::windowIcon();
    ~KeptIcon() { QGuiApplication::setWindowIcon(before); }
};

// QImage's == also compares size and pixel format, so both sides are brought to one size and to
// ARGB32 first.
QImage iconImage(const QIcon& icon) {
    return icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(FlavourIconTest, TheTintLiesOverTheOpaquePixelsOnly) {
    testApplication();
    auto plain = iconImage(FlavourIcon::applicationIcon());
    ASSERT_FALSE(plain.isNull());
    auto tinted = FlavourIcon::tinted(plain).convertToFormat(QImage::Format_ARGB32);
    // A transparent corner stays transparent.
    EXPECT_EQ(qAlpha(plain.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(tinted.pixel(1, 1)), 0);
    // An opaque pixel keeps its opacity and turns towards orange.
    QPoint inside(128, 20);
    ASSERT_EQ(qAlpha(plain.pixel(inside)), 255);
    EXPECT_EQ(qAlpha(tinted.pixel(inside)), 255);
    // The margin makes a barely visible tint fail: with a red of 100 in the plain icon, the tinted
    // one needs at least 161.
    EXPECT_GT(qRed(tinted.pixel(inside)), qRed(plain.pixel(inside)) + 60);
    EXPECT_LT(qBlue(tinted.pixel(inside)), qBlue(plain.pixel(inside)));

    // Both side by side, for the eye.
    QImage pair(512 + 16, 256, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the 16-pixel gap between the icons would show
    // garbage without this.
    pair.fill(Qt::transparent);
    QPainter painter(&pair);
    painter.drawImage(0, 0, plain);
    painter.drawImage(256 + 16, 0, tinted);
    painter.end();
    EXPECT_TRUE(
        pair.save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/flavour-icon-production-and-development.png")));
}

TEST(FlavourIconTest, OnlyADevelopmentCopyIsTinted) {
    testApplication();
    const auto plain = iconImage(FlavourIcon::applicationIcon());
    EXPECT_EQ(iconImage(FlavourIcon::windowIcon(true)), plain);
    EXPECT_EQ(iconImage(FlavourIcon::windowIcon(false)),
              iconImage(FlavourIcon::tinted(FlavourIcon::applicationIcon())));
    EXPECT_NE(iconImage(FlavourIcon::windowIcon(false)), plain);
}

TEST(SidebarMaterialTest, TheSidebarShowsThePalettesWindowColourLightAndDark) {
    AppRig rig;
    // Declared before the application, so it is destroyed after it and puts the icon back last.
    KeptIcon kept;
    CorvantaApp app(rig.environment);
    auto& window = app.mainWindow();
    window.resize(1100, 640);
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return app.dependencies().dashboard->hasLoaded(); }));
    auto sidebarColour = [&] {
        auto* sidebar = window.rootView().sidebarArea();
        // Samples one pixel near the bottom right corner: in a sidebar 240 wide it reads x = 237.
        return sidebar->grab().toImage().pixelColor(sidebar->width() - 3, sidebar->height() - 3);
    };
    EXPECT_EQ(sidebarColour(), window.palette().color(QPalette::Window));
    EXPECT_TRUE(window.grab().save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/main-window-sidebar.png")));
    window.setPalette(darkPalette());
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebarColour(), darkPalette().color(QPalette::Window));
    EXPECT_TRUE(window.grab().save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/main-window-sidebar-dark.png")));
    window.setPalette(QPalette());
    window.close();
    ASSERT_TRUE(processEventsUntil([&] { return *window.rootView().runningTasks() == 0; }));
    app.dependencies().hookInstallation().waitForFinished();
}

} // namespace
} // namespace corvanta::testing
