#include "Shell/CorvantaApp.h"

#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Editing/KeptCopiesNotice.h"
#include "Intents/IntentEntry.h"
#include "Intents/WindowActivation.h"
#include "Menus/AppCommands.h"
#include "ReviewFeature/Editor/FileEditorView.h"
#include "Settings/SettingsView.h"
#include "Shell/AppDependencies.h"
#include "System/FlavourIcon.h"
#include "Window/FirstFrame.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QApplication>
#include <QMenuBar>

namespace corvanta {

namespace {

// How long the end waits for the children of the host that were asked to stop: a child is killed a
// second after it was asked.
constexpr int shutdownGraceMilliseconds = 3000;

// The interface font of the body text style, followed as the settings change.
void followInterfaceFont(QWidget& window, AppDependencies& dependencies) {
    auto apply = [&window, defaults = dependencies.defaults] {
        window.setFont(InterfaceStyle(*defaults).font(TextStyle::body));
    };
    apply();
    onFontChange(*dependencies.observableDefaults, &window, apply);
}

} // namespace

CorvantaApp::CorvantaApp(const AppEnvironment& environment)
    : settings_([this] { return new SettingsView(*dependencies_); }) {
    QApplication::setQuitOnLastWindowClosed(true);
    dependencies_ = std::make_unique<AppDependencies>(environment);
    // A key that already holds false is left alone: the result is the same without rewriting the file.
    for (const char* key : textSubstitutionKeys)
        if (dependencies_->defaults->object(key) != UserDefaults::Value(false))
            dependencies_->defaults->set(key, false);
}

CorvantaApp::~CorvantaApp() {
    // What runs in children of the host ends with the application, not when its own wait would end
    // (an agent's state followed through the terminal server waits for minutes): the window and the
    // watchers are asked to stop, and the process waits, within a bound, for their children to be
    // ended before it goes. A run that does not heed a stop is left to the bound.
    intents_.reset();
    mainWindow_.reset();
    for (const auto& [pane, watcher] : dependencies_->dashboard->agentWatchers())
        watcher->requestStop();
    serviceThreadPool().waitForDone(shutdownGraceMilliseconds);
}

MainWindow& CorvantaApp::mainWindow() {
    if (!mainWindow_) {
        mainWindow_ = std::make_unique<MainWindow>(*dependencies_);
        followInterfaceFont(*mainWindow_, *dependencies_);
        // Quitting closes every window; the last one to close ends the application.
        auto* commands = new AppCommands(
            *dependencies_->dashboard, *dependencies_->observableDefaults,
            {[this] { openSettings(); }, [] { QApplication::closeAllWindows(); }}, mainWindow_.get());
        commands->install(*mainWindow_->menuBar());
        mainWindow_->rootView().openSettings = [this] { openSettings(); };
    }
    return *mainWindow_;
}

void CorvantaApp::showMainWindow() {
    auto& window = mainWindow();
    intents_ = startIntentServer(dependencies_->environment, ErrorLog::shared(),
                                 {dependencies_->dashboard.get(), dependencies_->defaults.get(),
                                  [&window](const std::string& token) { activate(window, token); }});
    // Typing kept in copies when the last run ended (or a file could not be saved) is named once.
    KeptCopiesNotice::sayOnce(FileEditorView::unsavedCopiesFolder(dependencies_->service),
                              *dependencies_->defaults, ErrorLog::shared());
    window.restorePlacement();
    // The icon is drawn at every size the desktop may ask for, which the first frame need not wait for.
    afterFirstFrame(window, [] {
        QApplication::setWindowIcon(FlavourIcon::windowIcon(WorkspacePaths::isProductionBuild()));
    });
    window.show();
}

void CorvantaApp::quit() {
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

QWidget& CorvantaApp::openSettings() {
    bool isNew = settings_.window() == nullptr;
    auto& window = settings_.open();
    if (isNew)
        followInterfaceFont(window, *dependencies_);
    return window;
}

} // namespace corvanta
