#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaDomain/Sessions/AgentLaunchOptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// The settings window's keys and the readers that apply their defaults. Nothing is cached: every
// reader consults the store at the moment of the call.
namespace AppSettings {

inline constexpr const char* reviewAgentKey = "reviewAgent";
inline constexpr const char* pollIntervalKey = "pollIntervalSeconds";
inline constexpr const char* stackIntervalKey = "stackRefreshSeconds";
inline constexpr const char* inhibitsSleepKey = "inhibitsSleepWhileWorking";
inline constexpr const char* requireSignedCommitsKey = "requireSignedCommits";
inline constexpr const char* externalEditorKey = "externalEditorCommand";
inline constexpr const char* externalBrowserKey = "externalBrowser";
inline constexpr const char* repositoriesDirectoryKey = "repositoriesDirectory";
inline constexpr const char* worktreesDirectoryKey = "worktreesDirectory";
inline constexpr const char* interfaceFontNameKey = "interfaceFontName";
inline constexpr const char* interfaceFontSizeKey = "interfaceFontSize";
inline constexpr const char* codeFontNameKey = "codeFontName";
inline constexpr const char* codeFontSizeKey = "codeFontSize";
inline constexpr const char* repositoryFontNameKey = "repositoryFontName";
inline constexpr const char* repositoryFontSizeKey = "repositoryFontSize";
inline constexpr const char* nameFontNameKey = "nameFontName";
inline constexpr const char* nameFontSizeKey = "nameFontSize";
inline constexpr const char* tabFontNameKey = "tabFontName";
inline constexpr const char* tabFontSizeKey = "tabFontSize";

// "reviewModel.claude", "reviewModel.codex".
std::string reviewModelKey(AgentKind agent);
// "reviewEffort.claude", "reviewEffort.codex".
std::string reviewEffortKey(AgentKind agent);

// Seconds between dashboard refreshes: the stored integer, or 5 when that is not above 0.
std::int64_t pollInterval(const UserDefaults& defaults);
// Seconds between re-derivations of branch stacks: the stored number, or 60 when that is not above 0.
double stackInterval(const UserDefaults& defaults);
// Both true until the user turns them off.
bool inhibitsSleep(const UserDefaults& defaults);
bool requiresSignedCommits(const UserDefaults& defaults);
// The chosen local reviewer; a word naming neither agent counts as no choice.
std::optional<AgentKind> reviewAgent(const UserDefaults& defaults);
// The model and effort of a local review by `agent`; a missing or empty text leaves that field absent.
AgentLaunchOptions reviewOptions(AgentKind agent, const UserDefaults& defaults);

} // namespace AppSettings

} // namespace corvanta
