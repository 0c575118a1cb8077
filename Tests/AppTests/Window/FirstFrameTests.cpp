/*
 * Checks that work handed to afterFirstFrame waits for a window's first paint and then runs a
 * single time. The first test counts paints and runs on a bare widget; the second goes through
 * CorvantaApp, where showing the main window is what sets the application's icon. Both show a
 * window, then process events until the effect appears.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "Shell/CorvantaApp.h"
#include "System/FlavourIcon.h"
#include "Window/FirstFrame.h"
#include "Window/MainWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// A window that counts its paints.
class CountingWindow : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(FirstFrameTest, TheWorkRunsOnceAfterTheFirstPaint) {
    testApplication();
    CountingWindow window;
    window.resize(300, 200);
    int runs = 0;
    // Stays -1 until the work runs; work that ran before a paint would leave 0 and fail the check
    // below.
    int paintsSeen = -1;
    afterFirstFrame(window, [&] {
        ++runs;
        paintsSeen = window.paints;
    });
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return runs == 1; }));
    EXPECT_GE(paintsSeen, 1) << "the frame was painted before the work ran";

    // Shown again: a new expose and paint, and no second run.
    window.hide();
    // Taken while hidden, so the wait below ends on a paint that follows the second show.
    const int paints = window.paints;
    window.show();
    window.update();
    ASSERT_TRUE(processEventsUntil([&] { return window.paints > paints; }));
    // Delivers what is still posted, so a second run queued by that paint would be counted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs, 1);
}

TEST(FirstFrameTest, TheMainWindowGetsTheApplicationsIconOnceShown) {
    AppRig rig;
    const QIcon kept = QGuiApplication::windowIcon();
    // The icon belongs to the whole process: one already set would satisfy the wait below before
    // the window had painted.
    QGuiApplication::setWindowIcon(QIcon());
    {
        CorvantaApp app(rig.environment);
        EXPECT_TRUE(QGuiApplication::windowIcon().isNull()) << "not drawn before the window shows";
        app.showMainWindow();
        ASSERT_TRUE(processEventsUntil([] { return !QGuiApplication::windowIcon().isNull(); }));
        const bool tinted = !WorkspacePaths::isProductionBuild();
        const auto plain = FlavourIcon::applicationIcon().pixmap(64).toImage();
        // A production build must show the plain icon, any other build a different image.
        EXPECT_EQ(QGuiApplication::windowIcon().pixmap(64).toImage() != plain, tinted);
        EXPECT_FALSE(app.mainWindow().windowIcon().isNull());
    }
    QGuiApplication::setWindowIcon(kept);
}

} // namespace
} // namespace corvanta::testing
