#pragma once

// The environment of an application binary a test starts: the machine's, with the home, the XDG
// folders, the temporary folder, the application's folder, the shared workspace, the sandbox home,
// the sandbox account's name and the performance log moved under the test's own folder, so that it
// never touches the user's (running agents read the workspace's hook settings and session defaults,
// the user's own window answers the waiting edits in the application's folder). Nor does it reach
// the machine's buses: a test that gives it one sets the address after.

#include "TestSupport/OwnEnvironment.h"

#include <QProcessEnvironment>
#include <string>

namespace corvanta::testing {

// Settings in "<folder>/config", state in "<folder>/data", the shared workspace and the sandbox
// user's home under "<folder>/users", the performance log in "<folder>/performance", the home and the
// application's folder in "<folder>/home" (the rest as `ownEnvironmentVariables` says). The runtime
// folder "<folder>/runtime" is made; tests that share one with an instance of their own set theirs.
inline QProcessEnvironment startedApplicationEnvironment(const std::string& folder) {
    auto environment = QProcessEnvironment::systemEnvironment();
    makeOwnFolders(folder);
    for (const auto& [name, value] : ownEnvironmentVariables(folder))
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    for (const auto& name : machineOnlyVariables())
        environment.remove(QString::fromStdString(name));
    environment.remove("CORVANTA_OWN_FOLDER");
    const auto noBus = QString::fromStdString("unix:path=" + folder + "/no-bus");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", noBus);
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", noBus);
    return environment;
}

} // namespace corvanta::testing
