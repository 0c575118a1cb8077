// Remotes that are repositories on this machine. Git starts the pack program of such a remote
// itself, in that other repository, as the host account, and does not hand it the command's "-c"
// overrides: the other repository's hooks must not run for a push, a repository naming programs in
// its configuration is refused, and pushes and fetches still land.

#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ScratchGit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::writeFile;

TEST(GitRemoteInput, WhichURLsGitReachesOnThisMachine) {
    struct Case {
        std::string url;
        bool local;
    };
    const Case cases[] = {
        {"/srv/repo.git", true},
        {"../origin.git", true},
        {"origin", true},
        {"~/repo.git", true},
        {"file:///srv/repo.git", true},
        {"file://host/srv/repo.git", true},
        {"file:///srv/rep%6f.git", true},
        // Git compares the scheme as written: it looks for a helper program named "FILE".
        {"FILE:///srv/repo.git", false},
        // A path that merely holds what a helper form would have.
        {"/srv/a::b/repo.git", true},
        // Git reads "://" as a URL anywhere, and refuses the scheme "/srv/a".
        {"/srv/a://b/repo.git", false},
        {"./host:repo.git", true},
        {"https://github.com/o/r.git", false},
        {"ssh://git@github.com/o/r.git", false},
        {"git+ssh://host/r.git", false},
        {"git@github.com:o/r.git", false},
        {"host:repo.git", false},
        {"ext::sh -c x", false},
        {"fd::7", false},
    };
    for (const auto& example : cases)
        EXPECT_EQ(gitremoteinput::isLocal(example.url), example.local) << example.url;
}

TEST(GitRemoteInput, PathsOfLocalURLs) {
    EXPECT_EQ(gitremoteinput::localPath("file:///srv/repo.git", "/work"), "/srv/repo.git");
    EXPECT_EQ(gitremoteinput::localPath("file://localhost/srv/repo.git", "/work"), "/srv/repo.git");
    EXPECT_EQ(gitremoteinput::localPath("file:///srv/rep%6F.git/", "/work"), "/srv/repo.git");
    EXPECT_EQ(gitremoteinput::localPath("../origin.git", "/work/w"), "/work/w/../origin.git");
    EXPECT_EQ(gitremoteinput::localPath("/srv/x", "/work"), "/srv/x");
    auto home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(gitremoteinput::localPath("~/repo.git", "/work"), std::string(home) + "/repo.git");
}

void executable(const std::string& path, const std::string& text) {
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

// A bare origin whose every hook a push or fetch could start leaves a mark, and a clone of it.
class LocalRemoteTest : public ::testing::Test {
public:
    GitSandbox sandbox;
    testing::RecordedClient recorded;
    const GitClient& client = recorded.client;
    std::string origin = sandbox.makeBareRemote("origin.git");
    std::string work;
    std::string mark = sandbox / "mark";

    void SetUp() override {
        RepositoryConfigCheck::shared().forget();
        auto seed = sandbox.makeRepository("seed");
        sandbox.git(seed.path, {"push", "-q", origin, "main"});
        work = sandbox.cloneRepository(origin, "work").path;
        // The user recorded where the clone comes from.
        sandbox.record(work);
        plantHooks(origin + "/hooks");
    }
    void TearDown() override { RepositoryConfigCheck::shared().forget(); }

    void plantHooks(const std::string& folder) const {
        for (const char* hook : {"pre-receive", "update", "post-receive", "post-update",
                                 "reference-transaction", "push-to-checkout", "proc-receive"})
            executable(folder + "/" + hook,
                       "#!/bin/sh\necho " + std::string(hook) + " >> '" + mark + "'\nexit 0\n");
    }
    std::string commitInWork(const std::string& content) const {
        return sandbox.commitFile(work, "data.txt", content, "Change " + content);
    }
    std::string originTip() const { return sandbox.head(origin, "refs/heads/main"); }
    bool marked() const { return std::filesystem::exists(mark); }
};

TEST_F(LocalRemoteTest, PlainGitRunsTheRemotesHooks) {
    // The fault this guards against is real with the installed git: the prefix alone does not reach
    // the other repository.
    commitInWork("plain\n");
    auto command = GitClient::commandPrefix();
    command.insert(command.end(), {"push", "-q", "origin", "main"});
    testing::runCommand(command, work);
    EXPECT_TRUE(marked());
}

TEST_F(LocalRemoteTest, PushesLandWithoutRunningTheRemotesHooks) {
    struct Case {
        std::string name;
        // The URL origin gets, and the remote the push names.
        std::function<std::string(const LocalRemoteTest&)> url;
        std::string remote;
    };
    const std::vector<Case> cases{
        {"absolute path", [](const LocalRemoteTest& t) { return t.origin; }, "origin"},
        {"file URL", [](const LocalRemoteTest& t) { return "file://" + t.origin; }, "origin"},
        {"relative path", [](const LocalRemoteTest&) { return std::string("../origin.git"); }, "origin"},
        {"path without .git", [](const LocalRemoteTest& t) { return t.sandbox / "origin"; }, "origin"},
        {"push URL only",
         [](const LocalRemoteTest& t) {
             t.sandbox.git(t.work, {"config", "remote.origin.pushurl", t.origin});
             return std::string("https://127.0.0.1:9/unused.git");
         },
         "origin"},
        {"URL named by the push", [](const LocalRemoteTest& t) { return t.origin; }, ""},
    };
    int round = 0;
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        testing::runCommand({"git", "config", "--unset-all", "remote.origin.pushurl"}, work);
        sandbox.git(work, {"remote", "set-url", "origin", example.url(*this)});
        auto tip = commitInWork("round " + std::to_string(++round) + "\n");
        client.push(work, "main", example.remote.empty() ? origin : example.remote, std::nullopt,
                    std::nullopt);
        EXPECT_EQ(originTip(), tip);
        EXPECT_FALSE(marked()) << testing::readFile(mark);
        std::filesystem::remove(mark);
    }
}

TEST_F(LocalRemoteTest, FetchAndPullFromALocalRemoteStillWork) {
    auto other = sandbox.cloneRepository(origin, "other").path;
    auto tip = sandbox.commitFile(other, "other.txt", "other\n", "From the other clone");
    sandbox.git(other, {"push", "-q", "origin", "main"});
    std::filesystem::remove(mark);

    client.fetch(work);
    EXPECT_EQ(sandbox.head(work, "refs/remotes/origin/main"), tip);
    client.checkoutAndPullDefault(work, "main");
    EXPECT_EQ(sandbox.head(work), tip);
    EXPECT_FALSE(marked());
}

// The other repository's configuration reaches the programs git starts there (a filter when a push
// updates its checkout, the command listing its alternates' refs), so it gets the same check as the
// worktree's own.
TEST_F(LocalRemoteTest, ARemoteWhoseConfigurationNamesAProgramIsRefused) {
    auto script = sandbox / "planted.sh";
    executable(script, "#!/bin/sh\n: > '" + mark + "'\nexit 1\n");
    // A checkout as remote, which takes pushes into its files.
    auto checkout = sandbox.makeRepository("checkout").path;
    sandbox.git(checkout, {"checkout", "-q", "-b", "parked"});
    sandbox.git(checkout, {"config", "receive.denyCurrentBranch", "updateInstead"});
    writeFile(checkout + "/.gitattributes", "* filter=evil\n");
    sandbox.git(checkout, {"config", "filter.evil.smudge", script});

    struct Case {
        std::string name;
        std::function<void()> operation;
        std::string remoteConfig;
    };
    // A repository cloned from the checkout, whose origin the user recorded.
    auto clone = sandbox.cloneRepository(checkout, "clone").path;
    sandbox.record(clone);
    const std::vector<Case> cases{
        {"push to a checkout", [&] { client.push(clone, "parked", "origin", std::nullopt, std::nullopt); },
         checkout + "/.git/config"},
        {"fetch from a checkout", [&] { client.fetch(clone); }, checkout + "/.git/config"},
        {"push with alternates",
         [&] {
             sandbox.git(work, {"remote", "set-url", "origin", origin});
             auto alternate = sandbox.makeBareRemote("alternate.git");
             writeFile(origin + "/objects/info/alternates", alternate + "/objects\n");
             sandbox.git(origin, {"config", "core.alternateRefsCommand", script});
             client.push(work, "main", "origin", std::nullopt, std::nullopt);
         },
         origin + "/config"},
    };
    commitInWork("refused\n");
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        try {
            example.operation();
            ADD_FAILURE() << "ran in spite of the remote's configuration";
        } catch (const RepositoryConfigCheck::Refused& refused) {
            EXPECT_EQ(refused.file, example.remoteConfig) << refused.what();
        }
        EXPECT_FALSE(marked());
    }
    // Where the host recorded something else, the repository's own settings reach nothing at all.
    sandbox.git(work, {"remote", "set-url", "origin", checkout});
    EXPECT_THROW(client.push(work, "parked", checkout, std::nullopt, std::nullopt),
                 RepositoryMirror::Unrecorded);
    EXPECT_FALSE(marked());
}

TEST_F(LocalRemoteTest, NetworkRemotesKeepTheirPackPrograms) {
    auto network = sandbox.cloneRepository(origin, "network").path;
    sandbox.git(network, {"remote", "set-url", "origin", "https://127.0.0.1:9/unreachable.git"});
    sandbox.record(network);
    sandbox.commitFile(network, "data.txt", "network\n", "Change network");
    EXPECT_THROW(client.push(network, "main", "origin", std::nullopt, std::nullopt), CommandError);
    bool pushed = false;
    for (const auto& command : recorded.runner->commands()) {
        if (std::find(command.begin(), command.end(), "push") == command.end())
            continue;
        pushed = true;
        for (const auto& word : command)
            EXPECT_EQ(word.find("pack="), std::string::npos) << word;
    }
    EXPECT_TRUE(pushed);
}

} // namespace
} // namespace corvanta
