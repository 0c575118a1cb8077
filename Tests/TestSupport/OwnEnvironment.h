#pragma once

// Every test, every benchmark and every program they start runs on folders and names of its own:
// a home, the XDG folders, the temporary folder, the application's folder, the shared workspace, the
// performance log and the sandbox account's name. The account's real home and the machine's sandbox
// are the user's: a test that wrote there would change what the user's own application reads (the
// one-time import's marker, the waiting edits, the agents' hook settings).

#include <string>
#include <utility>
#include <vector>

namespace corvanta::testing {

// The variables that move everything of the account under `folder`: HOME in "home" (and the
// application's folder in "home/.corvanta"), settings in "config", state in "data", "cache", "state",
// the runtime folder in "runtime", the temporary folder `folder` itself, the shared workspace and sandbox
// home under "users", the performance log in "performance", and a host name of its own, so that the
// sandbox account its commands would run as exists on no machine.
std::vector<std::pair<std::string, std::string>> ownEnvironmentVariables(const std::string& folder);

// The variables that must not reach a test from the account's environment.
std::vector<std::string> machineOnlyVariables();

// Makes the folders the variables name, private to the account.
void makeOwnFolders(const std::string& folder);

// Gives this test or benchmark process an own folder, under the run's folder when CTest runs it
// (CORVANTA_TEST_RUN_FOLDER), else under "cvo-<uid>" in the temporary folder, and sets the variables
// for it and for everything it starts. The folder goes at `removeOwnFolder()`; a process that dies leaves it
// to the end of the run, which removes the run's folder.
void takeOwnEnvironment();
void removeOwnFolder();

// Prints each skipped test's reason on the run's output, where CTest's summary does not say it.
void listSkipReasons();

} // namespace corvanta::testing
