// A repository's own configuration may hold only settings known to be harmless. Settings that send
// the host's git elsewhere or make it write outside the repository are refused before git starts, and
// everything that git itself, gh and the application write into an ordinary repository passes.

#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::readFile;
using testing::writeFile;

// Each test starts from a fresh bare remote with one pushed branch and a clone of it, and drives
// the real git through the client. The members are initialised in the order they are declared, so
// the sandbox has to stand before the origin made in it.
class InertRepositorySettingsTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    std::string origin = sandbox.makeBareRemote("origin.git");
    Repository repository;

    void SetUp() override {
        // The check is one object shared by the whole process, so it is told to forget before and
        // after each test; otherwise a verdict from one test could answer for the next.
        RepositoryConfigCheck::shared().forget();
        auto seed = sandbox.makeRepository("seed").path;
        sandbox.git(seed, {"push", "-q", origin, "main"});
        repository = sandbox.cloneRepository(origin, "work");
        // The user recorded where the clone comes from.
        sandbox.record(repository.path);
    }
    void TearDown() override { RepositoryConfigCheck::shared().forget(); }

    // Submodules on local paths need git's permission for the file transport.
    void git(const std::string& directory, std::vector<std::string> words) const {
        // The option goes in front of the caller's words because git takes "-c" only before the
        // subcommand.
        words.insert(words.begin(), {"-c", "protocol.file.allow=always"});
        sandbox.git(directory, words);
    }

    // The repository's own scopes, as git lists them.
    std::vector<GitConfigEntry> ownSettings(const std::string& directory) const {
        // With "-z" a value may contain line breaks without splitting the entry, and
        // "--no-includes" keeps out settings that merely come from included files. No origins are
        // asked for, which is why the parser below is called with false.
        auto listed = sandbox.git(directory, {"config", "--no-includes", "--list", "-z", "--show-scope"});
        std::vector<GitConfigEntry> own;
        for (auto& entry : GitConfigEntry::listing(listed, false))
            if (entry.scope == "local" || entry.scope == "worktree")
                own.push_back(std::move(entry));
        return own;
    }
};

// Each case appends one piece of configuration to a known text, runs a client operation and
// expects the refusal to name the setting and the file. Two traces in the home folder are checked
// as well, since a refusal that came after git had run would be too late.
TEST_F(InertRepositorySettingsTest, SettingsThatLeadGitElsewhereAreRefusedBeforeItStarts) {
    auto home = sandbox / "home";
    auto bashrc = home + "/.bashrc";
    writeFile(bashrc, "# the user's own\n");
    struct Case {
        std::string name;
        // Written into the repository's configuration file as it stands, the way an agent writes it.
        std::string text;
        // Picks the client call below; a value other than fetch, push or reset runs a plain
        // status.
        std::string operation;
        std::string setting;
    };
    // A case may hold several settings, and the first refused one in file order is reported. The
    // cookie jar case writes cookieFile before saveCookies, so http.cookiefile is the expected
    // name.
    const std::vector<Case> cases{
        {"cookie jar over the shell's start file",
         "[http]\n\tcookieFile = " + bashrc +
             "\n\tsaveCookies = true\n[remote \"served\"]\n\turl = http://127.0.0.1:9/r.git\n",
         "fetch", "http.cookiefile"},
        {"proxy for one host, which no override on the command line beats",
         "[http \"https://github.com\"]\n\tproxy = http://127.0.0.1:9\n", "push",
         "http.https://github.com.proxy"},
        {"no TLS check", "[http]\n\tsslVerify = false\n", "push", "http.sslverify"},
        {"proxy, written in capitals", "[HTTP]\n\tPROXY = http://127.0.0.1:9\n", "fetch", "http.proxy"},
        {"remote's own proxy", "[remote \"origin\"]\n\tproxy = http://127.0.0.1:9\n", "fetch",
         "remote.origin.proxy"},
        {"remote rewritten to another server",
         "[url \"http://127.0.0.1:9/\"]\n\tinsteadOf = " + origin + "\n", "fetch",
         "url.http://127.0.0.1:9/.insteadof"},
        {"credential helper", "[credential]\n\thelper = store --file " + bashrc + "\n", "push",
         "credential.helper"},
        {"working tree in the user's home", "[core]\n\tworktree = " + home + "\n", "reset", "core.worktree"},
        {"bare repository that has a working tree", "[core]\n\tbare = true\n", "status", "core.bare"},
        {"attributes from outside", "[core]\n\tattributesFile = " + bashrc + "\n", "status",
         "core.attributesfile"},
        {"ignore rules from outside", "[core]\n\texcludesFile = " + bashrc + "\n", "status",
         "core.excludesfile"},
        {"included file", "[include]\n\tpath = " + bashrc + "\n", "status", "include.path"},
        {"a setting git adds tomorrow", "[core]\n\tsomethingNew = " + home + "\n", "status",
         "core.somethingnew"},
    };
    auto config = repository.path + "/.git/config";
    // The untouched text is kept so that each case is written as this text plus its own lines.
    // Settings of earlier cases are gone by then and cannot cause the refusal.
    auto clean = readFile(config);
    writeFile(repository.path + "/README", "changed by the agent\n");
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        RepositoryConfigCheck::shared().forget();
        writeFile(config, clean + example.text);
        try {
            if (example.operation == "fetch")
                client.fetch(repository.path);
            else if (example.operation == "push")
                client.push(repository.path, "main", "origin", std::nullopt, std::nullopt);
            else if (example.operation == "reset")
                client.checked({"reset", "-q", "--hard"}, repository.path);
            else
                client.checked({"status", "--porcelain"}, repository.path);
            // Reached only when the operation returned normally, which means the check let the
            // setting through.
            ADD_FAILURE() << "git ran";
        } catch (const RepositoryConfigCheck::Refused& refused) {
            EXPECT_EQ(refused.setting, example.setting);
            EXPECT_EQ(refused.file, config);
            std::string message = refused.what();
            // The message has to quote the setting and give the full path of the file, as in
            // "http.proxy" in .../.git/config, so that the user can find the line.
            EXPECT_NE(message.find("\"" + example.setting + "\" in " + config), std::string::npos) << message;
            EXPECT_NE(message.find("global git configuration"), std::string::npos) << message;
        } catch (const std::exception& error) {
            // Another kind of exception is a failure too: the test asks for a refusal by the
            // check, and an error from git itself, such as a proxy that does not answer, is no
            // substitute.
            ADD_FAILURE() << "git ran: " << error.what();
        }
        EXPECT_EQ(readFile(bashrc), "# the user's own\n");
        // The reset case points the working tree at the home folder, so a README there would show
        // that git had written files outside the repository.
        EXPECT_FALSE(std::filesystem::exists(home + "/README"));
    }
    // The same settings in the account's own configuration are the user's choice.
    writeFile(config, clean);
    // Both keys were refused above when the repository's own file held them. In the global scope
    // they pass, so the scope of an entry counts and not just its name.
    sandbox.git(repository.path, {"config", "--global", "http.sslVerify", "true"});
    sandbox.git(repository.path, {"config", "--global", "core.excludesFile", bashrc});
    EXPECT_NO_THROW(client.checked({"status", "--porcelain"}, repository.path));
}

// The linked worktree first gets a harmless setting and then a refused one in its own file. The
// refusal must name that file and must not spread to the main checkout.
TEST_F(InertRepositorySettingsTest, TheWorktreeConfigurationIsHeldToTheSameList) {
    auto linked = sandbox / "linked";
    client.createWorktree(repository, "side", linked, std::nullopt);
    // With this extension on, "config --worktree" writes to the worktree's config.worktree instead
    // of the shared configuration, so it has to be set before the next step.
    sandbox.git(repository.path, {"config", "extensions.worktreeConfig", "true"});
    sandbox.git(linked, {"config", "--worktree", "user.email", "agent@example.com"});
    // An allowed key passes here, which shows that the later refusal comes from the proxy and not
    // from the mere presence of a worktree configuration.
    EXPECT_NO_THROW(client.checked({"status"}, linked));
    sandbox.git(linked, {"config", "--worktree", "http.proxy", "http://127.0.0.1:9"});
    try {
        client.checked({"status"}, linked);
        ADD_FAILURE() << "ran with a proxy in the worktree's configuration";
    } catch (const RepositoryConfigCheck::Refused& refused) {
        EXPECT_EQ(refused.setting, "http.proxy");
        EXPECT_EQ(refused.file, repository.path + "/.git/worktrees/linked/config.worktree");
    }
    // Git does not read a linked worktree's config.worktree for the main checkout, so the proxy
    // has no effect here and the command may run.
    EXPECT_NO_THROW(client.checked({"status"}, repository.path));
}

// What git, gh and the application leave in repositories: a clone (also under another remote name,
// of a bare origin), a linked worktree with a configuration of its own and a sparse checkout, a fork
// remote added the way gh and the application add one, upstreams set by a push and a checkout,
// submodules, upkeep, a partial clone and a repository of the newer hash.
TEST_F(InertRepositorySettingsTest, WhatTheToolsAndTheApplicationWriteIsAllowed) {
    auto renamed = sandbox / "renamed";
    sandbox.git(sandbox.folder().string(), {"clone", "-q", "--origin", "upstream", origin, renamed});
    auto linked = sandbox / "linked";
    client.createWorktree(repository, "side", linked, std::nullopt);
    // This comes before the next line because setting up a sparse checkout also turns on
    // extensions.worktreeConfig, which "config --worktree" needs in order to write to a file of
    // its own.
    sandbox.git(linked, {"sparse-checkout", "init", "--cone"});
    sandbox.git(linked, {"config", "--worktree", "user.email", "agent@example.com"});

    // The application's fork remote, and gh's: a remote limited to the default branch, then widened,
    // marked as the base, and a pull request's branch following it by address.
    auto fork = sandbox / "fork.git";
    sandbox.git(sandbox.folder().string(), {"clone", "-q", "--bare", origin, fork});
    client.adoptRemote("fork", fork, "main", repository.path);
    sandbox.git(repository.path, {"remote", "add", "-t", "main", "base", origin});
    sandbox.git(repository.path, {"remote", "set-branches", "base", "*"});
    sandbox.git(repository.path, {"config", "--add", "remote.base.gh-resolved", "base"});
    sandbox.git(repository.path, {"checkout", "-q", "-b", "pr-7"});
    // The branch's remote is given as an address instead of a remote's name. Both spellings are
    // valid for git, so the check has to accept this one too.
    sandbox.git(repository.path, {"config", "branch.pr-7.remote", origin});
    sandbox.git(repository.path, {"config", "branch.pr-7.pushRemote", fork});
    sandbox.git(repository.path, {"config", "branch.pr-7.merge", "refs/heads/pr-7"});
    sandbox.git(repository.path, {"checkout", "-q", "main"});
    client.push(linked, "side", "origin", std::nullopt, std::nullopt);
    // Registering leaves maintenance settings in the repository's own configuration, among them
    // the maintenance.strategy looked for below.
    sandbox.git(repository.path, {"maintenance", "register"});

    // A submodule, added and cloned along with its superproject.
    auto library = sandbox.makeRepository("library").path;
    git(repository.path, {"submodule", "add", "-q", library, "lib"});
    sandbox.git(repository.path, {"commit", "-q", "-m", "Library"});
    auto recursive = sandbox / "recursive";
    git(sandbox.folder().string(), {"clone", "-q", "--recurse-submodules", repository.path, recursive});

    auto partial = sandbox / "partial";
    sandbox.git(sandbox.folder().string(),
                {"clone", "-q", "--filter=blob:none", "file://" + origin, partial});
    auto sha256 = sandbox / "sha256";
    sandbox.git(sandbox.folder().string(), {"init", "-q", "--object-format=sha256", sha256});

    // The bare repositories and the submodule's git directory are asked directly as well. They
    // hold core.bare = true and core.worktree, which the first test sees refused in an ordinary
    // checkout, so the verdict on these two depends on the kind of repository.
    const std::vector<std::string> places{
        repository.path,
        renamed,
        linked,
        origin,
        fork,
        repository.path + "/lib",
        repository.path + "/.git/modules/lib",
        recursive,
        recursive + "/lib",
        partial,
        sha256,
    };
    std::set<std::string> keys;
    for (const auto& place : places) {
        SCOPED_TRACE(place);
        EXPECT_NO_THROW(RepositoryConfigCheck::shared().require(GitClient::commandPrefix(), place));
        // A pass proves little if the settings were never there, so the keys from all places are
        // collected and compared with the expected ones afterwards.
        for (const auto& entry : ownSettings(place))
            keys.insert(entry.key);
    }
    // The listing did reach what each tool wrote.
    for (const char* key :
         {"core.bare", "core.worktree", "remote.upstream.url", "remote.fork.corvanta-created-url",
          "branch.main.pushremote", "remote.base.gh-resolved", "branch.side.merge", "core.sparsecheckout",
          "maintenance.strategy", "submodule.lib.url", "submodule.active", "remote.origin.partialclonefilter",
          "extensions.objectformat"})
        EXPECT_TRUE(keys.contains(key)) << key;
    // And the application's operations run there.
    EXPECT_NO_THROW(client.checked({"status", "--porcelain"}, repository.path));
    EXPECT_NO_THROW(client.fetch(repository.path));
}

// Rewrites core.worktree in the submodule's configuration and asks about the superproject each
// time. A refusal must name the submodule's file, so the check on a repository also covers the
// configurations under its .git/modules.
TEST_F(InertRepositorySettingsTest, ASubmodulesWorkingTreeMayOnlyBeItsCheckout) {
    auto library = sandbox.makeRepository("library").path;
    git(repository.path, {"submodule", "add", "-q", library, "lib"});
    sandbox.git(repository.path, {"commit", "-q", "-m", "Library"});
    auto module = repository.path + "/.git/modules/lib";
    std::filesystem::create_directories(repository.path + "/inside");
    std::filesystem::create_directories(sandbox / "home/sub");
    // This link lies inside the repository but leads out of it. Comparing path texts would accept
    // it; it is refused only if links are resolved first, also when the link is in the middle of
    // the path.
    std::filesystem::create_directory_symlink(sandbox / "home", repository.path + "/leads-out");
    struct Case {
        std::string worktree;
        bool refused;
    };
    // Relative values count from the submodule's git directory. From .git/modules/lib,
    // "../../../lib" climbs to the repository and reaches its lib folder, one more ".." leaves the
    // repository, and ".." alone stays within .git, which is refused too.
    const Case cases[] = {
        {"../../../lib", false},
        {repository.path + "/lib", false},
        {repository.path + "/inside", false},
        {sandbox / "home", true},
        {"../../../../home", true},
        {repository.path + "/leads-out", true},
        {"../../../leads-out/sub", true},
        {repository.path + "/.git", true},
        {"..", true},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.worktree);
        RepositoryConfigCheck::shared().forget();
        // Setting the key replaces its single value, so each case starts from the same file with
        // only the path changed.
        sandbox.git(module, {"config", "--file", module + "/config", "core.worktree", example.worktree});
        bool refused = false;
        try {
            RepositoryConfigCheck::shared().require(GitClient::commandPrefix(), repository.path);
        } catch (const RepositoryConfigCheck::Refused& refusal) {
            refused = true;
            EXPECT_EQ(refusal.setting, "core.worktree");
            EXPECT_EQ(refusal.file, module + "/config");
        }
        EXPECT_EQ(refused, example.refused);
    }
}

} // namespace
} // namespace corvanta
