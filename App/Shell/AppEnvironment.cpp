#include "Shell/AppEnvironment.h"

#include "Utility/BrowserModule.h"

#include <unistd.h>

extern char** environ;

namespace corvanta {

namespace {

std::optional<std::string> absoluteVariable(const std::map<std::string, std::string>& variables,
                                            const std::string& name) {
    auto found = variables.find(name);
    if (found == variables.end() || !found->second.starts_with('/'))
        return std::nullopt;
    return found->second;
}

} // namespace

AppEnvironment AppEnvironment::make(const WorkspacePaths::Account& account,
                                    std::map<std::string, std::string> variables,
                                    std::string resourceDirectory) {
    auto withData = account;
    withData.dataHome = absoluteVariable(variables, "XDG_DATA_HOME");
    // Where the shared workspace and the sandbox user's home lie instead of "/home": a test's started
    // application keeps to folders of its own, away from the machine's workspace.
    if (auto users = absoluteVariable(variables, "CORVANTA_USERS_DIRECTORY"))
        withData.usersDirectory = *users;
    AppEnvironment environment;
    environment.paths = WorkspacePaths::current(withData);
    std::string configHome;
    if (auto config = absoluteVariable(variables, "XDG_CONFIG_HOME"))
        configHome = *config;
    else if (account.homeDirectory.starts_with('/'))
        configHome = account.homeDirectory + "/.config";
    // Without an absolute folder a relative path would land wherever the process was started.
    if (!configHome.empty())
        environment.defaultsFile = configHome + "/Corvanta/defaults.json";
    environment.variables = std::move(variables);
    if (!resourceDirectory.empty())
        environment.browserModule = resourceDirectory + "/" + BrowserModule::fileName;
    environment.resourceDirectory = std::move(resourceDirectory);
    return environment;
}

std::map<std::string, std::string> AppEnvironment::processVariables() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos && equals > 0)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

AppEnvironment AppEnvironment::current(std::string resourceDirectory) {
    return make(WorkspacePaths::Account::running(), processVariables(), std::move(resourceDirectory));
}

} // namespace corvanta
