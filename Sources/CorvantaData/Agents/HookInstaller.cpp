/*
 * Writes a shell script that logs hook events and merges its registration into a JSON settings
 * file that may already hold other content. Installation makes the folders, writes the script,
 * reads the settings, works out the new text in full and writes it last, so settings it refuses
 * stay as they were. The merge adds entries just for the events that lack one and carries the
 * other keys over. A repeated run recognises its own commands by the script's name and adds no
 * second entry.
 */
#include "CorvantaData/Agents/HookInstaller.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaDomain/Json/Json.h"

#include <system_error>

namespace corvanta {

namespace {

constexpr std::string_view scriptName = "corvanta-notify.sh";
constexpr std::string_view settingsName = "settings.json";

// Looks for part of the script's name instead of the whole command, so a registration made with
// another path still counts. Entries of an unexpected shape count as not registered and are left
// in place.
bool registersScript(const Json& entry) {
    if (!entry.is_object())
        return false;
    auto hooks = entry.find("hooks");
    if (hooks == entry.end() || !hooks->is_array())
        return false;
    for (const auto& hook : *hooks) {
        if (!hook.is_object())
            continue;
        auto command = hook.find("command");
        if (command != hook.end() && command->is_string() &&
            command->get<std::string>().find("corvanta-notify") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

std::string HookInstaller::scriptPath() const {
    return paths.userTemplateDirectory() + "/.claude/" + std::string(scriptName);
}

std::string HookInstaller::settingsPath() const {
    return paths.userTemplateDirectory() + "/.claude/" + std::string(settingsName);
}

// The session comes from CORVANTA_SESSION, else from SV_SESSION_ID; with neither set, the script
// exits with status 0 and logs nothing. Its first argument is the event name that
// registrationCommand() passes, and the workspace path built in here applies when SHARED_WORKSPACE
// is unset or empty.
std::string HookInstaller::scriptText() const {
    return "#!/bin/sh\n"
           "session=\"${CORVANTA_SESSION:-${SV_SESSION_ID:-}}\"\n"
           "[ -n \"$session\" ] || exit 0\n"
           "directory=\"${SHARED_WORKSPACE:-" +
           paths.sharedWorkspace +
           "}/corvanta/events\"\n"
           "mkdir -p \"$directory\"\n"
           "printf '{\"event\":\"%s\",\"date\":\"%s\"}\\n' \"$1\" \"$(date -u +%FT%TZ)\" >> "
           "\"$directory/$session.jsonl\"";
}

std::string HookInstaller::registrationCommand(std::string_view event) const {
    auto script = scriptPath();
    // For "Stop" and a script path P this gives "[ -x P ] && P Stop || true"; the last part turns
    // a missing or failing script into status 0.
    return "[ -x " + script + " ] && " + script + " " + std::string(event) + " || true";
}

std::string HookInstaller::settingsWithEntries(const std::optional<std::string>& settings) const {
    Json root = Json::object();
    // An empty file holds nothing that rewriting it could lose.
    if (settings && settings->find_first_not_of(" \t\r\n") != std::string::npos) {
        auto parsed = json::tryParse(*settings);
        if (!parsed || !parsed->is_object())
            throw SettingsError("The agent settings " + settingsPath() +
                                " are not a JSON object; the Corvanta hook was not registered.");
        root = std::move(*parsed);
    }
    Json hooks = Json::object();
    if (auto found = root.find("hooks"); found != root.end()) {
        if (!found->is_object())
            throw SettingsError("The \"hooks\" of the agent settings " + settingsPath() +
                                " are not an object; the Corvanta hook was not registered.");
        hooks = *found;
    }
    for (auto event : events) {
        std::string key(event);
        Json entries = Json::array();
        if (auto found = hooks.find(key); found != hooks.end()) {
            if (!found->is_array())
                throw SettingsError("The \"" + key + "\" hooks of the agent settings " + settingsPath() +
                                    " are not a list; the Corvanta hook was not registered.");
            entries = *found;
        }
        bool registered = false;
        for (const auto& entry : entries)
            registered = registered || registersScript(entry);
        if (registered)
            continue;
        // An event maps to a list of entries, each holding its own "hooks" list of commands. The
        // new entry goes after those already there, which keep their order.
        entries.push_back(Json{
            {"hooks", Json::array({Json{{"type", "command"}, {"command", registrationCommand(event)}}})}});
        hooks[key] = std::move(entries);
    }
    root["hooks"] = std::move(hooks);
    return root.dump(2);
}

void HookInstaller::ensureInstalled() const {
    const auto& shared = paths.sharedWorkspace;
    SharedFolder::open(shared, "corvanta/events");
    SharedFolder::open(shared, "corvanta/prompts");
    SharedFolder::open(shared, "corvanta/worktrees");

    auto agentFolder = SharedFolder::open(shared, "user/.claude");
    // The script is written before the settings, so that a first registration does not name a file
    // still to be made.
    agentFolder.write(scriptName, scriptText(), 0750);
    // Decided before anything is written, so a file that cannot be updated is left as it was.
    std::optional<std::string> current;
    try {
        current = agentFolder.read(settingsName, settingsByteLimit);
    } catch (const std::system_error& error) {
        // Only the size limit gets a message of its own; other read errors pass on unchanged.
        if (error.code() != std::errc::file_too_large)
            throw;
        // The shift undoes the one in the constant, so the message says 4 MiB.
        throw SettingsError("The agent settings " + settingsPath() + " are larger than " +
                            std::to_string(settingsByteLimit >> 20) +
                            " MiB; the Corvanta hook was not registered.");
    }
    auto settings = settingsWithEntries(current);
    agentFolder.write(settingsName, settings, 0640);
}

} // namespace corvanta
