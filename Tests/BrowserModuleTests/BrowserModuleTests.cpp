// The browser module loaded as the application loads it, with the first page: into a program that
// never linked the web engine, whose application was made without shared OpenGL contexts.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "SessionFeature/Browser/BrowserPanes.h"
#include "TestSupport/LocalPageServer.h"
#include "TestSupport/StartedApplication.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Utility/BrowserModule.h"
#include "Utility/BrowserStack.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace corvanta::testing {
namespace {

const std::string worktree = "/worktrees/alpha/topic";

bool webEngineLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libQt6WebEngineCore") != std::string::npos)
            return true;
    return false;
}

// The share of the picture in the page's own colour.
double shareOf(const QImage& picture, QColor colour) {
    if (picture.isNull())
        return 0;
    qsizetype matching = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).rgb() == colour.rgb())
                ++matching;
    return double(matching) / double(picture.width() * picture.height());
}

struct ModuleRig {
    InMemoryUserDefaults store;
    ObservableDefaults defaults{store};
    TemporaryDirectory data;
    // The application's own registry, as the utility pane passes it.
    BrowserPanes& registry = BrowserPanes::shared();
    QWidget window;

    BrowserModule::Parts parts() { return {&defaults, {}, data.string(), &registry, &window}; }
};

TEST(BrowserModule, LoadsWithTheFirstPageAndShowsIt) {
    application();
    EXPECT_FALSE(webEngineLoaded()) << "nothing of the web engine comes with the program";
    LocalPageServer server;
    const QColor blue(0x1e, 0x90, 0xff);
    server.page("/", "<html><head><title>Dev server</title></head>"
                     "<body style='margin:0;background:#1e90ff;height:100vh'></body></html>");
    ModuleRig rig;
    rig.store.set(UtilityTabTarget::addressKey, server.url("/").toStdString());
    rig.window.resize(800, 600);

    auto made = BrowserModule::make(CORVANTA_BROWSER_MODULE_PATH, rig.parts());
    ASSERT_NE(made.stack, nullptr) << made.error;
    EXPECT_TRUE(webEngineLoaded());
    made.stack->setGeometry(rig.window.rect());
    rig.window.show();
    made.stack->update({worktree}, worktree, true);
    ASSERT_NE(made.stack->page(worktree), nullptr);
    EXPECT_EQ(made.stack->pagePaths(), std::vector<std::string>{worktree});

    // Drawn by the web engine itself: the page's colour fills much of the pane.
    QImage picture;
    const bool shows = processEventsUntil([&] {
        picture = rig.window.grab().toImage();
        return shareOf(picture, blue) > 0.3;
    });
    picture.save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/browser-module-page.png"));
    EXPECT_TRUE(shows) << "the page never showed; see browser-module-page.png";
    EXPECT_EQ(server.hits("/"), 1);
    ASSERT_TRUE(processEventsUntil([&] { return rig.registry.all().size() == 1; }));
    EXPECT_EQ(rig.registry.all().front().worktreePath, worktree);
    EXPECT_TRUE(std::filesystem::exists(rig.data / "WebEngine")) << "its own profile, in the data folder";
    delete made.stack;
}

TEST(BrowserModule, AModuleThatCannotBeLoadedIsAnErrorForTheUser) {
    application();
    TemporaryDirectory folder;
    const auto notALibrary = folder / "corvanta-browser.so";
    std::ofstream(notALibrary) << "not a library";
    for (const std::string& file : {folder / "missing.so", notALibrary}) {
        SCOPED_TRACE(file);
        ModuleRig rig;
        auto made = BrowserModule::make(file, rig.parts());
        EXPECT_EQ(made.stack, nullptr);
        EXPECT_THAT(made.error, ::testing::StartsWith("The browser could not be loaded: "));
        EXPECT_THAT(made.error, ::testing::HasSubstr(file));
    }
}

// The module's calls into the application's libraries are bound to the application's own copies:
// whatever it calls, the built program must hold. Binding everything at once when the module is put
// in before the program's start finds a missing one without opening a window.
TEST(BrowserModule, BindsToTheBuiltApplication) {
    application();
    QProcess process;
    TemporaryDirectory runtime;
    auto environment = startedApplicationEnvironment(runtime.string());
    environment.insert("LD_PRELOAD", CORVANTA_BROWSER_MODULE_PATH);
    environment.insert("LD_BIND_NOW", "1");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    process.setProcessEnvironment(environment);
    // A word that is no command: the program answers with its usage and ends, once loaded.
    process.start(QStringLiteral(CORVANTA_APP_PATH), {QStringLiteral("no-such-command")});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(processEventsUntil([&] { return process.state() == QProcess::NotRunning; }));
    const auto errors = process.readAllStandardError().toStdString();
    EXPECT_THAT(errors, ::testing::Not(::testing::HasSubstr("undefined symbol")));
    EXPECT_EQ(process.exitCode(), 2) << errors;
}

} // namespace
} // namespace corvanta::testing
