#pragma once

// The environment of an application binary a test starts: the machine's, with the application's
// settings, state, shared workspace and sandbox home moved under the test's own folder, so that it
// never touches the user's (running agents read the workspace's hook settings and session defaults).

#include <QProcessEnvironment>
#include <string>

namespace corvanta::testing {

// Settings in "<folder>/config", state in "<folder>/data", the shared workspace and the sandbox
// user's home under "<folder>/users" and the performance log in "<folder>/performance". The runtime
// folder is the test's to give: some tests share it with an instance of their own.
inline QProcessEnvironment startedApplicationEnvironment(const std::string& folder) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder + "/config"));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(folder + "/data"));
    environment.insert("CORVANTA_USERS_DIRECTORY", QString::fromStdString(folder + "/users"));
    environment.insert("CORVANTA_PERFORMANCE_LOG_DIRECTORY", QString::fromStdString(folder + "/performance"));
    return environment;
}

} // namespace corvanta::testing
