/*
 * Tests how settings in a repository's own configuration are judged, how git's configuration
 * listing is parsed, and how the host's programs are passed on to git. The first tests work on
 * entries built by hand, without running git. Later ones change real configuration files and run
 * commands through the client, which asks the check first and throws when a setting is refused.
 * Together they cover the path from git's listing to entries, from entries to a verdict or a set
 * of overrides, and from there to the command line or the environment.
 */
#include "CorvantaData/GitHost/HostGitSettings.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::writeFile;

// Builds an entry of the repository's own scope. Passing no value stands for a key written without
// "=", which differs from an empty value.
GitConfigEntry local(std::string key, std::optional<std::string> value = "x") {
    return GitConfigEntry{"local", ".git/config", std::move(key), std::move(value)};
}

// Judges one entry at a time, so each verdict depends on that key and value alone.
TEST(RepositoryConfigCheck, WhichLocalSettingsAreRefused) {
    struct Case {
        std::string key;
        std::string value;
        bool refused;
    };
    // Most verdicts follow from the key, but core.bare passes as false and is refused as true. The
    // part between the dots matters as well: user.name passes and user.work.name does not, while
    // remote.origin.url passes and remote.url does not.
    const Case cases[] = {
        {"filter.evil.clean", "x", true},
        {"filter.evil.smudge", "x", true},
        {"filter.evil.process", "x", true},
        {"filter.lfs.process", "git-lfs filter-process", true},
        {"filter.evil.required", "true", true},
        {"diff.evil.textconv", "x", true},
        {"diff.evil.command", "x", true},
        {"diff.external", "x", true},
        {"diff.evil.binary", "true", true},
        {"diff.algorithm", "histogram", false},
        {"merge.evil.driver", "x %A", true},
        {"merge.evil.name", "x", true},
        {"merge.ff", "only", false},
        {"remote.origin.uploadpack", "x", true},
        {"remote.origin.receivepack", "x", true},
        {"remote.origin.proxy", "http://127.0.0.1:9", true},
        {"remote.origin.vcs", "x", true},
        {"remote.origin.url", "/srv/repo.git", false},
        {"remote.Fork.pushurl", "https://github.com/me/r.git", false},
        {"include.path", "other.cfg", true},
        {"includeif.gitdir:/x/.path", "other.cfg", true},
        {"includeif.onbranch:main.path", "other.cfg", true},
        {"core.gitproxy", "x", true},
        {"core.alternaterefscommand", "x", true},
        {"gpg.ssh.defaultkeycommand", "x", true},
        // Settings with fixed overrides are refused as well: the overrides are the second wall.
        {"core.hookspath", ".husky", true},
        {"core.fsmonitor", "x", true},
        {"core.sshcommand", "x", true},
        {"gpg.program", "x", true},
        {"credential.helper", "x", true},
        {"credential.https://github.com.username", "x", true},
        {"core.editor", "x", true},
        // What sends traffic elsewhere or writes files outside.
        {"http.cookiefile", "/home/u/.bashrc", true},
        {"http.savecookies", "true", true},
        {"http.proxy", "http://127.0.0.1:9", true},
        {"http.https://github.com.proxy", "http://127.0.0.1:9", true},
        {"http.sslverify", "false", true},
        {"core.worktree", "/home/u", true},
        {"core.attributesfile", "/tmp/fifo", true},
        {"core.excludesfile", "/tmp/fifo", true},
        {"core.bare", "true", true},
        {"core.bare", "false", false},
        {"submodule.sub.update", "!sh -c x", true},
        {"branch.main.mergeoptions", "-s evil", true},
        // Remote URL rewrites, to any place.
        {"url./srv/mirror.git.insteadof", "https://github.com/", true},
        {"url.ext::sh -c x.insteadof", "https://github.com/", true},
        {"url.https://mirror.example/.insteadof", "https://github.com/", true},
        // The inert, in the places git knows them.
        {"user.name", "Someone", false},
        {"user.signingkey", "ABCD", false},
        {"branch.Feature/X.pushremote", "fork", false},
        {"branch.feature.x.merge", "refs/heads/feature.x", false},
        {"remote.pushdefault", "fork", false},
        {"submodule.lib/a.url", "https://github.com/o/a.git", false},
        {"submodule.active", ".", false},
        {"pull.rebase", "true", false},
        {"core.autocrlf", "input", false},
        // Known names under the wrong kind of key.
        {"user.work.name", "Someone", true},
        {"remote.url", "https://github.com/o/r.git", true},
        {"core.x.bare", "false", true},
    };
    for (const auto& example : cases) {
        // The entry's origin is the relative ".git/config", yet the refusal must carry the full
        // path given here, so the file is chosen by scope and not copied from the entry.
        auto found = RepositoryConfigCheck::firstRefused({local(example.key, example.value)},
                                                         "/repo/.git/config", "/repo/.git/config.worktree");
        EXPECT_EQ(found.has_value(), example.refused) << example.key;
        if (found) {
            EXPECT_EQ(found->setting, example.key);
            EXPECT_EQ(found->file, "/repo/.git/config");
        }
    }
}

// Shortens and extends one list to show which entry decides. The system, global and command line
// entries at its head would be refused in a repository's scope but must be passed over.
TEST(RepositoryConfigCheck, OnlyTheRepositorysOwnScopesAreLookedAt) {
    std::vector<GitConfigEntry> entries{
        {"system", "/etc/gitconfig", "filter.lfs.process", "git-lfs filter-process"},
        {"global", "/home/u/.gitconfig", "diff.word.textconv", "docx2txt"},
        {"command", "", "diff.external", "x"},
        local("user.name", "Someone"),
        {"worktree", "/w/.git/worktrees/a/config.worktree", "merge.ours.driver", "true"},
        local("filter.late.clean"),
    };
    // The first three entries are skipped by scope and user.name is allowed, so the worktree's
    // merge driver is the first refused one, ahead of the later local filter.
    auto found =
        RepositoryConfigCheck::firstRefused(entries, "/r/.git/config", "/r/.git/worktrees/a/config.worktree");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->setting, "merge.ours.driver");
    EXPECT_EQ(found->file, "/r/.git/worktrees/a/config.worktree");
    // The two removals take away the local filter and the worktree's merge driver. What remains in
    // the repository's scope is user.name, which is allowed.
    entries.pop_back();
    entries.pop_back();
    found =
        RepositoryConfigCheck::firstRefused(entries, "/r/.git/config", "/r/.git/worktrees/a/config.worktree");
    EXPECT_FALSE(found);
    entries.push_back(local("filter.late.clean"));
    found =
        RepositoryConfigCheck::firstRefused(entries, "/r/.git/config", "/r/.git/worktrees/a/config.worktree");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, "/r/.git/config");
    // Keeps only the system, global and command line entries, none of which belongs to the
    // repository.
    entries.resize(3);
    EXPECT_FALSE(RepositoryConfigCheck::firstRefused(entries, "/r/.git/config", "/r/.git/config.worktree"));
}

TEST(GitConfigListing, EntriesWithScopesOriginsAndOddValues) {
    using namespace std::string_literals;
    // The fields are separated by zero bytes, so the text needs the "s" suffix; as a plain literal
    // it would end at the first one. Each entry is a scope, an origin and a key, with the value
    // after a line break.
    auto text = "local\0file:.git/config\0core.bare\nfalse\0"
                "local\0file:.git/config\0filter.x.required\0"
                "worktree\0file:/w/config.worktree\0alias.two\nline one\nline two\0"
                "command\0command line:\0a.b\n\0"
                "local\0file:.git/config\0torn.entry"s;
    auto entries = GitConfigEntry::listing(text, true);
    // The text starts five entries, but the last lacks its closing zero byte and is dropped
    // instead of being taken with a value that may be cut off.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (GitConfigEntry{"local", ".git/config", "core.bare", "false"}));
    // No line break follows the key, so there is no value at all. The last complete entry has the
    // line break with nothing after it and gives an empty string.
    EXPECT_EQ(entries[1], (GitConfigEntry{"local", ".git/config", "filter.x.required", std::nullopt}));
    // Only the first line break separates key and value; later ones belong to the value.
    EXPECT_EQ(entries[2].value, "line one\nline two");
    EXPECT_EQ(entries[2].origin, "/w/config.worktree");
    // The "file:" in front of a path is removed from an origin, while "command line:" is kept as
    // it stands.
    EXPECT_EQ(entries[3], (GitConfigEntry{"command", "command line:", "a.b", ""}));

    // The section ends at the first dot and the name starts after the last one. The dots in
    // host.example and a.b therefore stay in the subsection.
    GitConfigEntry dotted{"local", "", "url.https://host.example/a.b/.insteadof", "x"};
    EXPECT_EQ(dotted.section(), "url");
    EXPECT_EQ(dotted.subsection(), "https://host.example/a.b/");
    EXPECT_EQ(dotted.name(), "insteadof");
    EXPECT_EQ((GitConfigEntry{"local", "", "core.editor", "x"}).subsection(), "");

    // Without origins an entry has one field less, so the flag must match the options git was
    // called with, or the fields would shift.
    auto withoutOrigin = GitConfigEntry::listing("global\0gpg.program\nmygpg\0"s, false);
    ASSERT_EQ(withoutOrigin.size(), 1u);
    EXPECT_EQ(withoutOrigin[0], (GitConfigEntry{"global", "", "gpg.program", "mygpg"}));
}

// Picks the programs from the system and global entries and leaves the other scopes out, then
// turns the result into command line options that take precedence over the repository's settings.
TEST(HostGitSettings, TheHostsOwnProgramsAndHelpersInGitsOrder) {
    std::vector<GitConfigEntry> entries{
        {"system", "", "credential.helper", "cache"},
        {"global", "", "gpg.openpgp.program", "first-gpg"},
        {"global", "", "gpg.program", "/usr/local/bin/gpg2"},
        {"global", "", "gpg.ssh.program", "/opt/ssh-keygen"},
        {"global", "", "credential.helper", ""},
        {"global", "", "credential.https://github.com.helper", "!gh auth git-credential"},
        {"global", "", "core.askpass", "/usr/bin/ksshaskpass"},
        // The repository's and the command line's never count.
        {"local", "", "gpg.program", "evil"},
        {"local", "", "credential.helper", "evil"},
        {"command", "", "gpg.x509.program", "evil"},
        {"worktree", "", "gpg.ssh.defaultkeycommand", "evil"},
    };
    auto settings = HostGitSettings::from(entries, "fallback-askpass");
    // Git treats gpg.openpgp.program and gpg.program as the same setting, and here the later entry
    // wins over first-gpg.
    EXPECT_EQ(settings.gpgProgram, "/usr/local/bin/gpg2");
    // The only entry for this program comes from the command line and is ignored, so git's default
    // name remains.
    EXPECT_EQ(settings.x509Program, "gpgsm");
    EXPECT_EQ(settings.sshProgram, "/opt/ssh-keygen");
    EXPECT_EQ(settings.sshDefaultKeyCommand, std::nullopt);
    EXPECT_EQ(settings.askPass, "/usr/bin/ksshaskpass");
    // The order of the helpers matters, because an empty credential.helper clears the ones before
    // it. The first empty entry drops what the repository may have added. After that the host's
    // list is repeated in order, including its own empty entry, which clears cache again and
    // leaves the helper for github.com.
    EXPECT_EQ(
        settings.overrides(),
        (std::vector<std::string>{"-c", "gpg.program=/usr/local/bin/gpg2",
                                  "-c", "gpg.x509.program=gpgsm",
                                  "-c", "gpg.ssh.program=/opt/ssh-keygen",
                                  "-c", "core.askPass=/usr/bin/ksshaskpass",
                                  "-c", "core.editor=:",
                                  "-c", "sequence.editor=:",
                                  "-c", "credential.helper=",
                                  "-c", "credential.helper=cache",
                                  "-c", "credential.helper=",
                                  "-c", "credential.https://github.com.helper=!gh auth git-credential"}));

    auto defaults = HostGitSettings::from({}, "");
    EXPECT_EQ(defaults.gpgProgram, "gpg");
    EXPECT_EQ(defaults.sshProgram, "ssh-keygen");
    EXPECT_EQ(defaults.askPass, "");
    // The second argument is used only when the configuration names no askpass program; above,
    // ksshaskpass won over the fallback.
    EXPECT_EQ(HostGitSettings::from({}, "/usr/bin/ssh-askpass").askPass, "/usr/bin/ssh-askpass");
}

// Asks for the settings once, changes the global configuration and asks again. The second answer
// must show the change, so a remembered result may not outlive the file it came from.
TEST(HostGitSettings, FollowsChangesOfTheGlobalConfiguration) {
    GitSandbox sandbox;
    auto home = sandbox.folder().string();
    EXPECT_EQ(HostGitSettings::current(GitClient::basePrefix()).gpgProgram, "gpg");
    sandbox.git(home, {"config", "--global", "gpg.program", "/opt/gpg"});
    sandbox.git(home, {"config", "--global", "gpg.ssh.defaultKeyCommand", "ssh-add -L"});
    auto settings = HostGitSettings::current(GitClient::basePrefix());
    EXPECT_EQ(settings.gpgProgram, "/opt/gpg");
    EXPECT_EQ(settings.sshDefaultKeyCommand, "ssh-add -L");
    // The same settings have to reach the options put in front of git's commands, not just the
    // settings object.
    auto prefix = GitClient::commandPrefix();
    EXPECT_NE(std::find(prefix.begin(), prefix.end(), "gpg.program=/opt/gpg"), prefix.end());
    EXPECT_NE(std::find(prefix.begin(), prefix.end(), "gpg.ssh.defaultKeyCommand=ssh-add -L"), prefix.end());
}

// Git also accepts settings through numbered environment variables, which suits tools that start
// git themselves. The test collects the "-c" settings and expects the same ones, in the same
// order, as variables.
TEST(GitClientConfiguration, OtherToolsGetThePrefixOverridesAsVariables) {
    GitSandbox sandbox;
    auto prefix = GitClient::commandPrefix();
    auto environment = GitClient::configurationEnvironment();
    std::vector<std::string> settings;
    // The bound leaves room for the word after "-c", and it is written as an addition because
    // subtracting from an unsigned size of zero would wrap around.
    for (std::size_t index = 0; index + 1 < prefix.size(); ++index)
        if (prefix[index] == "-c")
            settings.push_back(prefix[index + 1]);
    ASSERT_EQ(environment.at("GIT_CONFIG_COUNT"), std::to_string(settings.size()));
    for (std::size_t index = 0; index < settings.size(); ++index) {
        auto name = std::to_string(index);
        // Key and value are joined again for the comparison. A setting such as
        // "credential.helper=" becomes a key with an empty value.
        EXPECT_EQ(environment.at("GIT_CONFIG_KEY_" + name) + "=" + environment.at("GIT_CONFIG_VALUE_" + name),
                  settings[index]);
    }
    // Git reads them: a repository's hooks folder loses to them as it does to "-c".
    auto repository = sandbox.makeRepository("r");
    sandbox.git(repository.path, {"config", "core.hooksPath", "/elsewhere"});
    // Settings from these variables rank above the repository's file, so git reports /dev/null
    // although the file says /elsewhere.
    EXPECT_EQ(sandbox.git(repository.path, {"config", "core.hooksPath"}, environment), "/dev/null\n");
}

// Holds a real repository and a client. The repository is made in the sandbox and the
// configuration path is taken from the repository, so the members have to stay in this order.
class RepositoryConfigCheckTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    Repository repository = sandbox.makeRepository("repo");
    GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    std::string config = repository.path + "/.git/config";

    // Runs a harmless command and reports whether the check stopped it. Other exceptions are
    // passed on and fail the test, so a broken repository is not mistaken for a refusal.
    bool refused(const std::string& directory) {
        try {
            client.checked({"rev-parse", "HEAD"}, directory);
            return false;
        } catch (const RepositoryConfigCheck::Refused&) {
            return true;
        }
    }
};

// First adds and removes a setting the ordinary way. Then it rewrites the file so that its size
// and modification time stay the same, which leaves the change time as the sign that the
// remembered verdict is out of date.
TEST_F(RepositoryConfigCheckTest, AVerdictFollowsEveryChangeOfTheConfiguration) {
    EXPECT_FALSE(refused(repository.path));
    sandbox.git(repository.path, {"config", "filter.x.clean", "cat"});
    EXPECT_TRUE(refused(repository.path));
    sandbox.git(repository.path, {"config", "--unset", "filter.x.clean"});
    EXPECT_FALSE(refused(repository.path));

    // Rewritten in place at the same size, with the modification time set back: still seen. A
    // comment of the planting's length is there first, and passes.
    std::string planting = "[diff \"z\"]\ntextconv=x\n";
    auto text = testing::readFile(config);
    // The filler is as long as the planting: both take 22 bytes, here one "#", twenty "x" and a
    // line break. The rewrite below can then replace it without changing the file's size.
    writeFile(config, text + "#" + std::string(planting.size() - 2, 'x') + "\n");
    EXPECT_FALSE(refused(repository.path));
    // Taken after the filler was written and judged, so it describes the very state that the
    // remembered verdict belongs to.
    struct stat before {};
    ASSERT_EQ(::stat(config.c_str(), &before), 0);
    // File times move in clock ticks: the rewrite comes after the next one, so that its change time
    // differs.
    auto probe = sandbox / "tick";
    // Rewrites a second file until its change time differs from the configuration's. Without the
    // wait, both writes could fall into the same tick and the file would look unchanged.
    for (struct stat now{};;) {
        writeFile(probe, "tick");
        ASSERT_EQ(::stat(probe.c_str(), &now), 0);
        if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            break;
    }
    {
        // Mode "r+" overwrites in place, where "w" would empty the file first. Writing starts
        // right after the original text and covers exactly the filler.
        std::FILE* file = std::fopen(config.c_str(), "r+");
        ASSERT_NE(file, nullptr);
        std::fseek(file, static_cast<long>(text.size()), SEEK_SET);
        std::fwrite(planting.data(), 1, planting.size(), file);
        std::fclose(file);
    }
    // Access and modification time can be set back, but the call itself updates the change time,
    // which a program cannot choose this way.
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, config.c_str(), times, 0), 0);
    try {
        client.checked({"rev-parse", "HEAD"}, repository.path);
        ADD_FAILURE() << "the rewritten configuration was not read again";
    } catch (const RepositoryConfigCheck::Refused& error) {
        EXPECT_EQ(error.setting, "diff.z.textconv");
    }
}

// A setting in a worktree's own file must stop only that worktree, while one in the shared file
// must stop the main checkout and the worktree alike.
TEST_F(RepositoryConfigCheckTest, LinkedWorktreesAndTheirOwnConfiguration) {
    auto linked = sandbox / "linked";
    client.createWorktree(repository, "side", linked, std::nullopt);
    EXPECT_FALSE(refused(linked));
    sandbox.git(repository.path, {"config", "extensions.worktreeConfig", "true"});
    sandbox.git(linked, {"config", "--worktree", "filter.x.smudge", "cat"});
    try {
        client.checked({"status"}, linked);
        ADD_FAILURE() << "ran with a planted worktree filter";
    } catch (const RepositoryConfigCheck::Refused& error) {
        EXPECT_EQ(error.setting, "filter.x.smudge");
        // Each linked worktree has its own folder under the main repository's .git/worktrees, and
        // the refusal has to point there and not to the shared file.
        EXPECT_EQ(error.file, repository.path + "/.git/worktrees/linked/config.worktree");
    }
    // The main checkout's own worktree configuration holds nothing.
    EXPECT_FALSE(refused(repository.path));
    // A planting in the shared configuration reaches every worktree.
    sandbox.git(repository.path, {"config", "merge.x.driver", "true"});
    EXPECT_TRUE(refused(repository.path));
    EXPECT_TRUE(refused(linked));
}

// The check must find the repository from a folder below its top. Where there is no repository, or
// no folder at all, there is nothing to refuse and it returns quietly.
TEST_F(RepositoryConfigCheckTest, SubfoldersAndFoldersOutsideRepositories) {
    std::filesystem::create_directories(repository.path + "/sub");
    sandbox.git(repository.path, {"config", "diff.x.textconv", "cat"});
    EXPECT_TRUE(refused(repository.path + "/sub"));
    auto outside = sandbox / "plain";
    std::filesystem::create_directories(outside);
    EXPECT_NO_THROW(RepositoryConfigCheck::shared().require(GitClient::commandPrefix(), outside));
    EXPECT_NO_THROW(RepositoryConfigCheck::shared().require(GitClient::commandPrefix(), sandbox / "missing"));
}

TEST_F(RepositoryConfigCheckTest, AConfigurationThatIsNoRegularFileIsRefusedWithoutReadingIt) {
    // The regular file has to go first, because mkfifo fails when the path already exists.
    std::filesystem::remove(config);
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    try {
        client.checked({"status"}, repository.path);
        ADD_FAILURE() << "ran with a FIFO for a configuration";
    } catch (const RepositoryConfigCheck::Refused& error) {
        // Opening a FIFO for reading normally waits for a writer, so the file's kind has to be
        // known before it is read. The refusal names the file and gives its kind as the reason.
        EXPECT_EQ(error.file, config);
        EXPECT_NE(std::string(error.what()).find("is not a regular file"), std::string::npos);
    }
    // Queries answer empty instead.
    EXPECT_FALSE(client.isDirty(repository.path));
    // These queries turn the refusal into "not dirty" and a date of 0, so a caller cannot tell
    // from such a result that the configuration was refused.
    EXPECT_EQ(client.lastCommitDate(repository.path), 0);
}

} // namespace
} // namespace corvanta
