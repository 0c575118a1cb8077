#include "CorvantaData/Agents/EventSpool.h"
#include "CorvantaData/Agents/HookInstaller.h"
#include "CorvantaDataTests/Agents/AgentStandIns.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Regex.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

using namespace corvanta;
using corvanta::testing::AgentStandIns;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

class HookInstallerTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string shared = folder / "Shared/sv-ada";
    HookInstaller installer{
        WorkspacePaths::make("ada", shared, folder / "sandvault-ada", folder / "state.json", folder / "app")};
    std::string settingsPath = shared + "/user/.claude/settings.json";

    Json settings() const { return json::parse(readFile(settingsPath)); }
    void writeSettings(const std::string& text) {
        fs::create_directories(shared + "/user/.claude");
        writeFile(settingsPath, text);
    }
    // The commands registered for an event, in order.
    std::vector<std::string> commands(const std::string& event) const {
        std::vector<std::string> found;
        Json all = settings();
        for (const auto& entry : all["hooks"][event])
            if (entry.is_object() && entry.contains("hooks"))
                for (const auto& hook : entry["hooks"])
                    found.push_back(hook.value("command", ""));
        return found;
    }
};

TEST_F(HookInstallerTest, InstallsFoldersScriptAndOneRegistrationPerEvent) {
    installer.ensureInstalled();
    installer.ensureInstalled();

    for (auto name : {"events", "prompts", "worktrees"})
        EXPECT_TRUE(fs::is_directory(shared + "/corvanta/" + name)) << name;
    std::string script = shared + "/user/.claude/corvanta-notify.sh";
    EXPECT_EQ(readFile(script), "#!/bin/sh\n"
                                "session=\"${CORVANTA_SESSION:-${SV_SESSION_ID:-}}\"\n"
                                "[ -n \"$session\" ] || exit 0\n"
                                "directory=\"${SHARED_WORKSPACE:-" +
                                    shared +
                                    "}/corvanta/events\"\n"
                                    "mkdir -p \"$directory\"\n"
                                    "printf '{\"event\":\"%s\",\"date\":\"%s\"}\\n' \"$1\" \"$(date -u "
                                    "+%FT%TZ)\" >> \"$directory/$session.jsonl\"");
    struct stat info {};
    ASSERT_EQ(stat(script.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);

    EXPECT_EQ(settings()["hooks"].size(), HookInstaller::events.size());
    for (auto event : HookInstaller::events) {
        std::string name(event);
        EXPECT_EQ(commands(name),
                  std::vector<std::string>{"[ -x " + script + " ] && " + script + " " + name + " || true"});
        EXPECT_EQ(settings()["hooks"][name][0]["hooks"][0]["type"], "command");
    }
}

TEST_F(HookInstallerTest, KeepsWhatTheSettingsHold) {
    writeSettings(R"j({
        "model": "opus",
        "permissions": {"allow": ["Bash(ls:*)"]},
        "hooks": {
            "Stop": [{"matcher": "", "hooks": [{"type": "command", "command": "say done"}]}],
            "SessionEnd": [{"hooks": [{"type": "command", "command": "/opt/old/corvanta-notify.sh SessionEnd"}]}],
            "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "audit"}]}],
            "PostToolUse": ["not an object", {"hooks": "not a list"}]
        }
    })j");
    installer.ensureInstalled();

    auto written = settings();
    EXPECT_EQ(written["model"], "opus");
    EXPECT_EQ(written["permissions"], json::parse(R"j({"allow": ["Bash(ls:*)"]})j"));
    EXPECT_EQ(written["hooks"]["PreToolUse"],
              json::parse(R"j([{"matcher": "Bash", "hooks": [{"type": "command", "command": "audit"}]}])j"));
    auto stop = commands("Stop");
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0], "say done"); // the new entry comes after the existing ones
    EXPECT_EQ(written["hooks"]["Stop"][0]["matcher"], "");
    EXPECT_EQ(stop[1], installer.registrationCommand("Stop"));
    // Any command naming the script counts as its registration, wherever the script lies.
    EXPECT_EQ(commands("SessionEnd"), std::vector<std::string>{"/opt/old/corvanta-notify.sh SessionEnd"});
    EXPECT_EQ(written["hooks"]["PostToolUse"].size(), 3u);
    EXPECT_EQ(written["hooks"]["PostToolUse"][0], "not an object");
    // Pretty-printed with sorted keys.
    std::string text = readFile(settingsPath);
    EXPECT_LT(text.find("\"hooks\""), text.find("\"model\""));
    EXPECT_NE(text.find("\n  \"model\": \"opus\""), std::string::npos);
}

// A settings file the installer could only replace is left as it is, and the failure is reported.
TEST_F(HookInstallerTest, LeavesSettingsItCannotUpdateUntouched) {
    const std::string cases[] = {
        "{\"model\": \"opus\",",                    // cut short
        "[\"a list\"]",                             // not an object
        "{\"hooks\": [\"Stop\"]}",                  // hooks not an object
        "{\"hooks\": {\"Stop\": {\"hooks\": []}}}", // an event that is not a list
        "{\"model\": \"\xff\"}",                    // not UTF-8
    };
    for (const auto& text : cases) {
        writeSettings(text);
        EXPECT_THROW(installer.ensureInstalled(), HookInstaller::SettingsError) << text;
        EXPECT_EQ(readFile(settingsPath), text);
    }
    // The script is in place all the same.
    EXPECT_TRUE(fs::exists(shared + "/user/.claude/corvanta-notify.sh"));

    // An empty file has nothing to lose.
    writeSettings(" \n");
    installer.ensureInstalled();
    EXPECT_EQ(settings()["hooks"].size(), HookInstaller::events.size());
}

// Agents write the settings file too: one past the bound is neither read whole nor rewritten, even
// when it is a valid object the installer could otherwise extend.
TEST_F(HookInstallerTest, LeavesSettingsLargerThanTheBoundUnread) {
    std::string padding(HookInstaller::settingsByteLimit, ' ');
    std::string text = "{\"model\": \"opus\"}" + padding;
    writeSettings(text);
    try {
        installer.ensureInstalled();
        ADD_FAILURE() << "settings past the bound were rewritten";
    } catch (const HookInstaller::SettingsError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The agent settings " + settingsPath +
                      " are larger than 4 MiB; the Corvanta hook was not registered.");
    }
    EXPECT_EQ(fs::file_size(settingsPath), text.size());

    // The reported case: a 1 GiB sparse file, refused the same way without reading it.
    fs::resize_file(settingsPath, std::uintmax_t(1) << 30);
    EXPECT_THROW(installer.ensureInstalled(), HookInstaller::SettingsError);
    EXPECT_EQ(fs::file_size(settingsPath), std::uintmax_t(1) << 30);

    // At the bound exactly it is still read.
    std::string fits = "{\"model\": \"opus\"}";
    writeSettings(fits + std::string(HookInstaller::settingsByteLimit - fits.size(), ' '));
    installer.ensureInstalled();
    EXPECT_EQ(settings()["model"], "opus");
}

// Agents write the shared workspace: a link planted for the agent folder or the settings file sends
// neither the read nor the writes elsewhere.
TEST_F(HookInstallerTest, FollowsNoLinkBelowTheSharedWorkspace) {
    std::string elsewhere = folder / "elsewhere";
    const std::string privateSettings = "{\"private\": true}";
    fs::create_directories(elsewhere);
    writeFile(elsewhere + "/settings.json", privateSettings);
    fs::create_directories(shared + "/user");
    fs::create_directory_symlink(elsewhere, shared + "/user/.claude");
    EXPECT_THROW(installer.ensureInstalled(), std::system_error);
    EXPECT_EQ(readFile(elsewhere + "/settings.json"), privateSettings);
    EXPECT_FALSE(fs::exists(elsewhere + "/corvanta-notify.sh"));

    fs::remove(shared + "/user/.claude");
    fs::create_directories(shared + "/user/.claude");
    fs::create_symlink(elsewhere + "/settings.json", settingsPath);
    EXPECT_THROW(installer.ensureInstalled(), std::system_error);
    EXPECT_EQ(readFile(elsewhere + "/settings.json"), privateSettings);
    EXPECT_TRUE(fs::is_symlink(settingsPath));

    fs::remove(settingsPath);
    ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
    EXPECT_THROW(installer.ensureInstalled(), std::system_error); // and does not hang
}

// The lines of an event file, each checked for the exact shape the hook script writes.
std::vector<std::pair<std::string, Date>> eventLines(const std::string& path) {
    static const Regex shape(
        R"re(\A\{"event":"([A-Za-z]+)","date":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"\}\z)re");
    std::string text = readFile(path);
    std::vector<std::pair<std::string, Date>> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        start = end + 1;
        auto match = shape.firstMatch(line);
        auto date = match ? Date::fromIso8601(*match->group(line, 2)) : std::nullopt;
        if (!date) {
            ADD_FAILURE() << "not an event line: " << line;
            continue;
        }
        lines.emplace_back(std::string(*match->group(line, 1)), *date);
    }
    EXPECT_EQ(start, text.size()) << "the last line of " << path << " has no line feed";
    return lines;
}

TEST(EventSpoolTest, ActivityFromTheEventFiles) {
    TemporaryDirectory folder;
    for (auto name : {"a.jsonl", "b.txt", "c.jsonl", "notes.jsonl.bak"})
        writeFile(folder / name, "{}\n");
    fs::create_directory(folder / "d.jsonl");
    fs::last_write_time(folder / "a.jsonl", fs::file_time_type::clock::now() - std::chrono::hours(2));

    auto activity = EventSpool{folder.string()}.activity();
    std::vector<std::string> keys;
    for (const auto& [key, date] : activity)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "d"}));
    auto now = Date::now();
    EXPECT_NEAR(activity["a"].secondsSince1970, now.adding(-7200).secondsSince1970, 5);
    EXPECT_NEAR(activity["c"].secondsSince1970, now.secondsSince1970, 5);

    EXPECT_TRUE(EventSpool{folder / "missing"}.activity().empty());
}

// The installed script, run the way Claude Code runs its hooks, writes one line per event into the
// session's event file, which the spool then reports.
TEST_F(HookInstallerTest, AgentHooksWriteTheSessionsEventFile) {
    installer.ensureInstalled();
    AgentStandIns standIns;
    std::string home = shared + "/user";
    std::string events = shared + "/corvanta/events";
    auto before = Date::now().adding(-1);
    // No SHARED_WORKSPACE: the script falls back to the workspace it was installed for.
    std::vector<std::string> agent{"env", "-u", "SHARED_WORKSPACE", "-u", "SV_SESSION_ID", "claude"};
    auto result = standIns.runner.run(
        agent, home, standIns.environment({{"HOME", home}, {"CORVANTA_SESSION", "ada-fix-login"}}));
    ASSERT_EQ(result.status, 0) << result.standardError;

    auto lines = eventLines(events + "/ada-fix-login.jsonl");
    std::vector<std::string> seen;
    for (const auto& [event, date] : lines) {
        seen.push_back(event);
        EXPECT_GE(date, before.wholeSeconds());
        EXPECT_LE(date, Date::now());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PostToolUse",
                                              "PermissionRequest", "PostToolUse", "Stop", "SessionEnd"}));
    auto activity = EventSpool{events}.activity();
    ASSERT_TRUE(activity.contains("ada-fix-login"));
    EXPECT_GE(activity["ada-fix-login"], before);

    // SHARED_WORKSPACE moves the events; the sandbox session id names the file without a session name.
    std::string moved = folder / "moved";
    result = standIns.runner.run({"env", "-u", "CORVANTA_SESSION", "claude"}, home,
                                 standIns.environment({{"HOME", home},
                                                       {"SHARED_WORKSPACE", moved},
                                                       {"SV_SESSION_ID", "sv-42"},
                                                       {"CORVANTA_FAKE_HOOK_EVENTS", "Stop"}}));
    ASSERT_EQ(result.status, 0) << result.standardError;
    lines = eventLines(moved + "/corvanta/events/sv-42.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "Stop");

    // Without either name the hook does nothing and succeeds.
    result = standIns.runner.run({"env", "-u", "CORVANTA_SESSION", "-u", "SV_SESSION_ID", "-u",
                                  "SHARED_WORKSPACE", "sh", "-c", installer.registrationCommand("Stop")},
                                 home, standIns.environment());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(EventSpool{events}.activity().size(), 1u);
}

} // namespace
