#pragma once

#include "SessionFeature/Browser/BrowserProfile.h"
#include "TestSupport/LocalPageServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/TestApplication.h"

#include <QWebEngineProfile>

namespace corvanta::testing {

// The web profile of the tests, on disk in a private folder; made once, like the test application,
// and never destroyed, since every page made with it must go first.
inline QWebEngineProfile& browserTestProfile() {
    testApplication();
    static auto* folder = new TemporaryDirectory;
    static QWebEngineProfile* profile = BrowserProfile::make(folder->string(), nullptr);
    return *profile;
}

} // namespace corvanta::testing
