#pragma once

#include "CorvantaData/Platform/WorkspacePaths.h"

#include <map>
#include <string>

namespace corvanta {

// What the application takes from the machine it starts on: the account's folders, the settings
// file and the environment variables. The process builds it once from its own account; tests build
// one over a temporary home, so the whole window runs without touching the real one.
struct AppEnvironment {
    WorkspacePaths paths;
    // The user-defaults file; empty keeps the settings in memory for this run only.
    std::string defaultsFile;
    std::map<std::string, std::string> variables;
    // The folder of the application's companion programs.
    std::string resourceDirectory;
    // The browser pages' module, loaded when the first page is needed; beside the companion programs.
    std::string browserModule;

    // Set when the application itself runs inside the sandbox (SV_SESSION_ID, any value).
    bool isInsideSandbox() const { return variables.count("SV_SESSION_ID") > 0; }

    // For an account with these variables. The homes come from the account (the user database for
    // the running one), never from $HOME, which may be unset, relative or carried over by sudo; an
    // XDG folder that is unset, empty or relative is ignored.
    static AppEnvironment make(const WorkspacePaths::Account& account,
                               std::map<std::string, std::string> variables, std::string resourceDirectory);
    // The running account and the process's environment.
    static AppEnvironment current(std::string resourceDirectory);
    // The process's environment variables.
    static std::map<std::string, std::string> processVariables();
};

} // namespace corvanta
