#pragma once

// The command words of `quolt`; each takes the words after its own and answers on standard output.

#include "quolt/TmuxServer.h"

#include <string>
#include <vector>

namespace corvanta::quolt {

using Words = std::vector<std::string>;

int runServer(const TmuxServer& server, const Words& words);
int reloadConfig(const TmuxServer& server, const Words& words);
int apiSnapshot(const TmuxServer& server, const Words& words);
int createWorkspace(const TmuxServer& server, const Words& words);
int closeWorkspace(const TmuxServer& server, const Words& words);
int runInPane(const TmuxServer& server, const Words& words);
int paneProcessInfo(const TmuxServer& server, const Words& words);
int sendText(const TmuxServer& server, const Words& words);
int readPane(const TmuxServer& server, const Words& words);
int promptAgent(const TmuxServer& server, const Words& words);
int setAgentStatus(const TmuxServer& server, const Words& words);
int waitForAgent(const TmuxServer& server, const Words& words);
int controlSession(const TmuxServer& server, const Words& words);

// Takes the values of a repeatable option ("--until a --until b"); throws on a missing value.
std::vector<std::string> optionValues(const Words& words, const std::string& name);
std::optional<std::string> optionValue(const Words& words, const std::string& name);
bool hasFlag(const Words& words, const std::string& name);
// The words that are neither options nor option values; `valued` names the options that take one.
Words positionals(const Words& words, const std::vector<std::string>& valued);

// The file name of the wake-up marker that `agent set` touches in the state folder.
inline constexpr const char* statusWakeFile = "status-changed";

} // namespace corvanta::quolt
