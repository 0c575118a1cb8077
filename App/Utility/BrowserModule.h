#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QWebEngineProfile;

namespace corvanta {

class BrowserPanes;
class BrowserStack;
class ObservableDefaults;

// The browser pages in a library of their own, "corvanta-browser.so" beside the application, loaded
// the first time a page is needed: the web engine is large, and the first frame needs none of it.
namespace BrowserModule {

inline constexpr const char* fileName = "corvanta-browser.so";

// What the pages are made with. `profile`, when set, gives the shared web profile, which must outlive
// every page; otherwise the pages share one of their own, stored under `dataFolder`.
struct Parts {
    ObservableDefaults* defaults = nullptr;
    std::function<QWebEngineProfile&()> profile;
    std::string dataFolder;
    BrowserPanes* registry = nullptr;
    QWidget* parent = nullptr;
};

// The module's one entry, an unmangled function of this name and type.
inline constexpr const char* entryName = "corvantaMakeBrowserStack";
using Entry = BrowserStack* (*)(const Parts& parts);

struct Made {
    BrowserStack* stack = nullptr;
    // Why there is none, for the user.
    std::string error;
};

// Loads the module at `file` (it stays loaded for the life of the process) and makes the pages.
Made make(const std::string& file, const Parts& parts);

} // namespace BrowserModule

} // namespace corvanta
