/*
 * Builds the shared web profile and finds the folder it is stored under.
 */
#include "SessionFeature/Browser/BrowserProfile.h"

#include "CorvantaData/Platform/WorkspacePaths.h"

#include <QString>
#include <QWebEngineProfile>
#include <filesystem>

namespace corvanta {

QWebEngineProfile* BrowserProfile::make(const std::string& dataFolder, QObject* parent) {
    // A profile without a name keeps nothing on disk.
    auto* profile = new QWebEngineProfile(QStringLiteral("Corvanta"), parent);
    // Both paths are set before the profile is handed out, so pages made with it find them in
    // place.
    auto folder = QString::fromStdString(dataFolder + "/WebEngine");
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder + QStringLiteral("/Cache"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    return profile;
}

std::string BrowserProfile::defaultDataFolder() {
    // The folder is the metadata file's parent: "/a/b/state.json" gives "/a/b".
    return std::filesystem::path(WorkspacePaths::current().metadataFile).parent_path().string();
}

} // namespace corvanta
