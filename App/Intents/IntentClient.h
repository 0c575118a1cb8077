#pragma once

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace corvanta {

// The command line's side: asks the running instance and prints its answer, a list one entity a
// line or as JSON, an intent's answer as its text. The intents that open the application start it
// when none runs; "what-needs-me" never does. Opens neither the settings nor the state document.
// Returns the exit status: 0 when the instance answered, 1 when it did not or answered with an
// error, 2 for a command line it does not understand.
int runIntentClient(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& variables, std::ostream& out, std::ostream& err,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// True when the words after the program name ask for the command line rather than the window.
bool isIntentCommand(const std::vector<std::string>& arguments);

} // namespace corvanta
