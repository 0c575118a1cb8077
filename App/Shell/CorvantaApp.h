#pragma once

#include "Shell/AppEnvironment.h"
#include "Shell/SettingsWindowOpener.h"
#include "Shell/TextInputHints.h"

#include <array>
#include <memory>

namespace corvanta {

class AppDependencies;
class IntentServer;
class MainWindow;

// The application: builds the composition root once, keeps text inputs from rewriting what is
// typed, and offers its two windows, the main window and the settings window. Made on the main
// thread after the QApplication; lives as long as the process runs its event loop.
class CorvantaApp {
public:
    // Written false on every start, so that no text view replaces quotes or dashes, expands text,
    // corrects spelling, capitalises or inserts periods in a prompt, a commit message or code.
    static constexpr std::array<const char*, 6> textSubstitutionKeys{
        "NSAutomaticQuoteSubstitutionEnabled", "NSAutomaticDashSubstitutionEnabled",
        "NSAutomaticTextReplacementEnabled",   "NSAutomaticSpellingCorrectionEnabled",
        "NSAutomaticCapitalizationEnabled",    "NSAutomaticPeriodSubstitutionEnabled"};

    explicit CorvantaApp(const AppEnvironment& environment);
    ~CorvantaApp();
    CorvantaApp(const CorvantaApp&) = delete;
    CorvantaApp& operator=(const CorvantaApp&) = delete;

    AppDependencies& dependencies() const { return *dependencies_; }

    // The main window, made on the first call (not shown).
    MainWindow& mainWindow();
    // Opens the instance to the command line, then shows the main window where it was left.
    void showMainWindow();
    // Makes the settings window on first use; shows and raises it.
    QWidget& openSettings();
    SettingsWindowOpener& settings() { return settings_; }
    // Ends the application as File ▸ Quit does, closing every window, and leaves the event loop
    // whatever a window answered: the copies and the children's ends follow as the instance goes.
    static void quit();

private:
    std::unique_ptr<AppDependencies> dependencies_;
    TextInputHints hints_;
    SettingsWindowOpener settings_;
    std::unique_ptr<MainWindow> mainWindow_;
    // Answers with the dashboard and the window: goes before them.
    std::unique_ptr<IntentServer> intents_;
};

} // namespace corvanta
