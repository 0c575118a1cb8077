#pragma once

#include <QObject>
#include <string>

class QWebEngineProfile;

namespace corvanta {

// The web profile that every browser pane shares: cookies, caches and site storage are kept on disk,
// so they survive closing a pane and relaunching the application.
namespace BrowserProfile {

// A named profile stored in "WebEngine" under `dataFolder`, owned by `parent`. It must outlive every
// page made with it.
QWebEngineProfile* make(const std::string& dataFolder, QObject* parent);

// The application's data folder ("$XDG_DATA_HOME/Corvanta"), where the state document lives.
std::string defaultDataFolder();

} // namespace BrowserProfile

} // namespace corvanta
