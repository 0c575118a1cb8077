// Fetches and pushes run in the host's mirror of a repository, by the remotes the host recorded: a
// session's repository whose configuration an agent rewrote still fetches from and pushes to the
// recorded remote only, and an ordinary repository (cloned, with a fork remote and tags) works end
// to end. Local bare repositories stand in for GitHub.

#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHost/RedirectingHttpsServer.h"
#include "CorvantaDomain/Repositories/GitRemoteAddress.h"
#include "TestSupport/ScratchGit.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::RecordedClient;

class RepositoryMirrorTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    RecordedClient recorded;
    const GitClient& client = recorded.client;
    // The remote the repository was cloned from, and one of the user's private repositories that
    // the agent would like the host to fetch from or push to.
    std::string remote = sandbox.makeBareRemote("remote.git");
    std::string privateRemote = sandbox.makeBareRemote("private.git");
    std::string seed = makeSeed();
    std::string secret = makeSecret();
    std::string work = sandbox.cloneRepository(remote, "work").path;

    std::string makeSeed() {
        auto path = sandbox.makeRepository("seed").path;
        sandbox.git(path, {"remote", "add", "origin", remote});
        sandbox.git(path, {"push", "-q", "origin", "main"});
        return path;
    }
    std::string makeSecret() {
        auto path = sandbox.makeRepository("secret").path;
        auto commit = sandbox.commitFile(path, "secret.txt", "private\n", "Private work");
        sandbox.git(path, {"push", "-q", privateRemote, "main:main", "main:feature"});
        return commit;
    }
    bool has(const std::string& repository, const std::string& object) const {
        return testing::runGit(repository, {"cat-file", "-e", object + "^{commit}"}).status == 0;
    }
    std::optional<std::string> ref(const std::string& repository, const std::string& name) const {
        auto result = testing::runGit(repository, {"rev-parse", "--verify", "--quiet", name});
        if (result.status != 0)
            return std::nullopt;
        return GitClient::trimmed(result.output);
    }
    // The agent's rewrites: every setting that once chose where the host's git went.
    void plantRedirections(const std::string& branch) const {
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"remote.origin.url", privateRemote},
                 {"remote.origin.pushurl", privateRemote},
                 {"remote.elsewhere.url", privateRemote},
                 {"remote.elsewhere.fetch", "+refs/heads/*:refs/remotes/elsewhere/*"},
                 {"remote.pushDefault", "elsewhere"},
                 {"branch." + branch + ".remote", "elsewhere"},
                 {"branch." + branch + ".pushRemote", "elsewhere"},
                 {"branch.main.remote", "elsewhere"},
                 {"push.followTags", "true"},
             })
            sandbox.git(work, {"config", key, value});
    }
};

TEST_F(RepositoryMirrorTest, ASessionFetchesAndPushesOnlyThroughTheRecordedRemote) {
    // The user recorded where the repository comes from; the session starts with a fetch.
    client.recordOrigin(work, remote);
    client.fetch(work);
    auto session = sandbox / "session";
    client.createWorktree(Repository{"work", work, std::nullopt}, "feature", session, std::nullopt);
    sandbox.configure(session);

    // The agent rewrites the repository's configuration, commits and tags.
    plantRedirections("feature");
    auto tip = sandbox.commitFile(session, "agent.txt", "agent\n", "Agent's work");
    sandbox.git(session, {"tag", "-a", "-m", "Agent's tag", "agent-tag"});
    auto upstreamTip = sandbox.commitFile(seed, "news.txt", "news\n", "News upstream");
    sandbox.git(seed, {"push", "-q", "origin", "main"});

    client.fetch(work);
    EXPECT_EQ(ref(work, "refs/remotes/origin/main"), upstreamTip);
    EXPECT_FALSE(has(work, secret)) << "the private repository's commit reached the shared repository";
    EXPECT_FALSE(ref(work, "refs/remotes/elsewhere/main"));

    client.push(session, "feature", "origin", std::nullopt, std::nullopt);
    EXPECT_EQ(ref(remote, "refs/heads/feature"), tip);
    EXPECT_EQ(ref(privateRemote, "refs/heads/feature"), secret);
    EXPECT_FALSE(has(privateRemote, tip));
    EXPECT_FALSE(ref(remote, "refs/tags/agent-tag")) << "the agent's tag was published";
    EXPECT_EQ(ref(work, "refs/remotes/origin/feature"), tip);
    EXPECT_EQ(sandbox.git(session, {"rev-parse", "--symbolic-full-name", "feature@{upstream}"}),
              "refs/remotes/origin/feature\n");

    // A remote or address the host never recorded is refused before anything is sent.
    for (const auto& destination : {std::string("elsewhere"), privateRemote})
        EXPECT_THROW(client.push(session, "feature", destination, std::nullopt, std::nullopt),
                     RepositoryMirror::Unrecorded)
            << destination;
    EXPECT_FALSE(has(privateRemote, tip));
    EXPECT_EQ(client.remoteURL("origin", session, true), remote);
    EXPECT_EQ(client.remoteURL("elsewhere", session, false), std::nullopt);
    EXPECT_EQ(client.branchRemote(session, "feature"), std::nullopt);
}

TEST_F(RepositoryMirrorTest, NothingRunsWithTheUsersCredentialsUntilTheUserRecordsTheOrigin) {
    auto session = sandbox / "session";
    client.createWorktree(Repository{"work", work, std::nullopt}, "feature", session, std::nullopt);
    sandbox.configure(session);
    sandbox.commitFile(session, "agent.txt", "agent\n", "Agent's work");
    // The agent rewrites origin before the host ever reads it: no reading adopts it.
    sandbox.git(work, {"remote", "set-url", "origin", privateRemote});
    try {
        client.push(session, "feature", "origin", std::nullopt, std::nullopt);
        ADD_FAILURE() << "the push ran";
    } catch (const RepositoryMirror::Unrecorded& refused) {
        EXPECT_NE(std::string(refused.what()).find("no recorded origin for " + work), std::string::npos)
            << refused.what();
    }
    client.fetch(work);
    EXPECT_EQ(client.remoteURL("origin", session, false), std::nullopt);
    EXPECT_EQ(client.fullName(Repository{"work", work, std::nullopt}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(RepositoryMirror::pathFor(client.mirrors, work)));
    EXPECT_EQ(ref(privateRemote, "refs/heads/feature"), secret);

    // The user is shown the address and records it; a worktree records nothing.
    EXPECT_EQ(client.configuredOrigin(work), privateRemote);
    EXPECT_THROW(client.recordOrigin(session, remote), RepositoryMirror::Unrecorded);
    client.recordOrigin(work, remote);
    client.push(session, "feature", "origin", std::nullopt, std::nullopt);
    EXPECT_EQ(ref(remote, "refs/heads/feature"), sandbox.head(session));
    EXPECT_EQ(ref(privateRemote, "refs/heads/feature"), secret);

    // The agent points the worktree at a repository of its own making, whose origin is the private
    // one: the push is refused, naming both, and no record is made for it.
    auto own = sandbox.makeRepository("own").path;
    sandbox.git(own, {"remote", "add", "origin", privateRemote});
    sandbox.git(own, {"branch", "feature"});
    testing::writeFile(session + "/.git", "gitdir: " + own + "/.git\n");
    EXPECT_THROW(client.push(session, "feature", "origin", std::nullopt, std::nullopt),
                 RepositoryMirror::Disagreement);
    EXPECT_EQ(ref(privateRemote, "refs/heads/feature"), secret);
    EXPECT_FALSE(std::filesystem::exists(RepositoryMirror::pathFor(client.mirrors, own)));
}

TEST_F(RepositoryMirrorTest, AnOrdinaryRepositoryWithTagsAndAForkWorksEndToEnd) {
    auto fork = sandbox.makeBareRemote("fork.git");
    sandbox.git(seed, {"tag", "-a", "-m", "Release", "v1.0"});
    sandbox.git(seed, {"push", "-q", "origin", "main", "v1.0", "main:gone"});
    client.recordOrigin(work, remote);
    client.fetch(work);
    EXPECT_EQ(ref(work, "refs/tags/v1.0"), sandbox.head(seed, "v1.0"));
    EXPECT_TRUE(ref(work, "refs/remotes/origin/gone"));

    // A tag the user made here keeps its value; a branch deleted upstream goes; origin's HEAD stays.
    sandbox.git(work, {"tag", "v2.0"});
    sandbox.commitFile(seed, "two.txt", "2\n", "Two");
    sandbox.git(seed, {"tag", "-a", "-m", "Two", "v2.0"});
    sandbox.git(seed, {"push", "-q", "origin", "main", "v2.0", ":gone"});
    client.fetch(work);
    EXPECT_EQ(ref(work, "refs/tags/v2.0"), sandbox.head(work, "main"));
    EXPECT_FALSE(ref(work, "refs/remotes/origin/gone"));
    EXPECT_EQ(sandbox.git(work, {"symbolic-ref", "refs/remotes/origin/HEAD"}), "refs/remotes/origin/main\n");
    EXPECT_EQ(ref(work, "refs/remotes/origin/main"), sandbox.head(seed));

    // The fork the host adopts for a branch: fetched, pushed to, and named by the record.
    sandbox.git(seed, {"push", "-q", fork, "main:contribution"});
    sandbox.git(work, {"checkout", "-q", "-b", "contribution"});
    client.adoptRemote("fork-owner", fork, "contribution", work);
    EXPECT_EQ(ref(work, "refs/remotes/fork-owner/contribution"), sandbox.head(seed));
    EXPECT_EQ(client.branchRemote(work, "contribution"), "fork-owner");
    EXPECT_EQ(client.remoteURL("fork-owner", work, true), fork);
    sandbox.git(work, {"reset", "-q", "--hard", "refs/remotes/fork-owner/contribution"});
    auto mine = sandbox.commitFile(work, "mine.txt", "mine\n", "Contribution");
    client.push(work, "contribution", "fork-owner", std::nullopt, std::nullopt);
    EXPECT_EQ(ref(fork, "refs/heads/contribution"), mine);
    EXPECT_FALSE(ref(remote, "refs/heads/contribution"));
    // The fork's address works as well as its name.
    auto more = sandbox.commitFile(work, "more.txt", "more\n", "More");
    client.push(work, "contribution", fork, mine, more);
    EXPECT_EQ(ref(fork, "refs/heads/contribution"), more);

    // A pull of the default branch takes what the mirror fetched.
    auto later = sandbox.commitFile(seed, "later.txt", "later\n", "Later");
    sandbox.git(seed, {"push", "-q", "origin", "main"});
    client.checkoutAndPullDefault(work, "main");
    EXPECT_EQ(sandbox.head(work), later);
}

TEST_F(RepositoryMirrorTest, TheSharedSideRunsThroughTheGivenWords) {
    MirrorSettings settings;
    EXPECT_EQ(RepositoryMirror::sharedSideProgram(settings, "receive-pack").rfind("cd / && 'git' ", 0), 0u);
    settings.sandboxPrefix = {"sudo", "-n", "-u", "sandvault-it's", "/usr/bin/env"};
    auto program = RepositoryMirror::sharedSideProgram(settings, "upload-pack");
    EXPECT_EQ(program.rfind("cd / && 'sudo' '-n' '-u' 'sandvault-it'\\''s' '/usr/bin/env' 'git' ", 0), 0u)
        << program;
    EXPECT_TRUE(program.ends_with(" upload-pack"));

    // A stand-in for the sandbox account's words that leaves a mark, then runs the program.
    auto marks = sandbox / "marks";
    auto wrapper = sandbox / "as-sandbox";
    testing::writeFile(wrapper, "#!/bin/sh\necho \"$*\" >> '" + marks + "'\nexec \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    GitClient wrapped = client;
    wrapped.mirrors.sandboxPrefix = {wrapper};
    wrapped.recordOrigin(work, remote);
    wrapped.fetch(work);
    sandbox.git(work, {"checkout", "-q", "-b", "feature"});
    sandbox.commitFile(work, "f.txt", "f\n", "F");
    wrapped.push(work, "feature", "origin", std::nullopt, std::nullopt);
    auto text = testing::readFile(marks);
    EXPECT_NE(text.find("receive-pack " + work), std::string::npos) << text;
    EXPECT_NE(text.find("upload-pack " + work), std::string::npos) << text;
    EXPECT_EQ(text.find(remote), std::string::npos) << "the remote's side ran as the sandbox account";
}

// A recorded origin is judged as git will read it: every spelling of a folder where agents write
// (percent-encoded, with a host, "." and ".." parts, doubled slashes, through a link) and every
// address git hands to a program of its own is refused when the user records it and again at every
// fetch and push, before git starts. The agents' folders here are folders of the test's own.

class OriginAddressTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    std::string workspace = sandbox / "shared";
    std::string sandboxHome = sandbox / "sandvault-home";
    std::string marker = sandbox / "marker";
    std::string remote = sandbox.makeBareRemote("remote.git");
    std::string work = makeWork();

    void SetUp() override {
        client.mirrors.agents = {workspace, sandboxHome, ""};
        // The agent made the workspace's root a repository whose settings run its program wherever
        // git advertises the refs of its alternates (a push into it).
        sandbox.git(sandbox / "", {"init", "-q", "--bare", workspace});
        plantProgram(workspace);
        sandbox.git(sandbox / "", {"init", "-q", "--bare", sandboxHome + "/repo.git"});
        plantProgram(sandboxHome + "/repo.git");
        std::filesystem::create_symlink(workspace, sandbox / "link");
    }

    std::string makeWork() {
        auto seed = sandbox.makeRepository("seed").path;
        sandbox.git(seed, {"push", "-q", remote, "main"});
        return sandbox.cloneRepository(remote, "work").path;
    }
    void plantProgram(const std::string& repository) const {
        sandbox.git(sandbox / "", {"init", "-q", "--bare", repository + "-alternate"});
        std::ofstream(repository + "/objects/info/alternates") << repository + "-alternate/objects\n";
        sandbox.git(repository, {"config", "core.alternateRefsCommand", "f() { id -u >" + marker + "; }; f"});
    }
    // The address as a version that judged addresses by their spelling recorded it.
    void plantRecordedOrigin(const std::string& url) const {
        sandbox.git(sandbox / "",
                    {"config", "--file", RepositoryMirror::pathFor(client.mirrors, work) + "/config",
                     "remote.origin.url", url});
    }
};

struct AgentFolderSpelling {
    std::string url;
    std::string reason;
};

std::vector<AgentFolderSpelling>
agentFolderSpellings(const std::string& workspace, const std::string& sandboxHome, const std::string& link) {
    const std::string inWorkspace = "a folder in the shared workspace";
    const std::string inHome = "a folder in the sandbox account's home";
    const std::string notAFolder = "not an https, ssh or folder address";
    auto slash = workspace.rfind('/');
    auto parent = workspace.substr(0, slash);
    auto name = workspace.substr(slash + 1);
    auto last = workspace.back();
    std::string doubled;
    for (char c : workspace)
        doubled += c == '/' ? std::string("//") : std::string(1, c);
    return {
        {workspace, inWorkspace},
        {workspace + "/", inWorkspace},
        {"file://" + workspace, inWorkspace},
        {"file://" + workspace.substr(0, workspace.size() - 1) + fmt::format("%{:02x}", last), inWorkspace},
        {"file://" + workspace.substr(0, workspace.size() - 1) + fmt::format("%{:02X}", last), inWorkspace},
        {"file://localhost" + workspace, inWorkspace},
        {"file://attacker@[x]" + workspace, inWorkspace},
        {"file://" + workspace + "/", inWorkspace},
        {parent + "/./" + name, inWorkspace},
        {parent + "/" + name + "/../" + name, inWorkspace},
        {"file://" + parent + "/%2e/" + name, inWorkspace},
        {doubled, inWorkspace},
        {"file://" + doubled, inWorkspace},
        {link, inWorkspace},
        {"file://" + link, inWorkspace},
        {sandboxHome + "/repo.git", inHome},
        {"file://" + sandboxHome + "/repo", inHome},
        {"ext::sh -c cd% " + workspace + "% &&% git% receive-pack% .", notAFolder},
        {"fd::3", notAFolder},
        {"FILE://" + workspace, notAFolder},
        {"git://127.0.0.1/" + name, notAFolder},
        {"http://127.0.0.1/" + name, notAFolder},
        {"file://" + workspace + "%00/x", notAFolder},
    };
}

TEST_F(OriginAddressTest, EverySpellingOfAnAgentsFolderIsRefusedWhenRecordedAndAtEveryUse) {
    auto cases = agentFolderSpellings(workspace, sandboxHome, sandbox / "link");
    for (const auto& [url, reason] : cases) {
        try {
            client.recordOrigin(work, url);
            ADD_FAILURE() << "recorded " << url;
        } catch (const RepositoryMirror::Unrecorded& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos)
                << url << ": " << error.what();
        }
        EXPECT_FALSE(RepositoryMirror::isRecorded(client.mirrors, work)) << url;
    }
    // A relative path is the checkout's configuration speaking.
    EXPECT_THROW(client.recordOrigin(work, "../shared"), RepositoryMirror::Unrecorded);

    client.recordOrigin(work, remote);
    client.fetch(work);
    for (const auto& [url, reason] : cases) {
        plantRecordedOrigin(url);
        for (bool pushing : {false, true}) {
            try {
                if (pushing)
                    client.push(work, "main", "origin", std::nullopt, std::nullopt);
                else
                    client.fetch(work);
                ADD_FAILURE() << (pushing ? "pushed to " : "fetched from ") << url;
            } catch (const RepositoryMirror::Unrecorded& error) {
                EXPECT_NE(std::string(error.what()).find(reason), std::string::npos)
                    << url << ": " << error.what();
            }
        }
        EXPECT_FALSE(std::filesystem::exists(marker)) << url << " ran the agent's program";
    }
    // The same road reaches an address that is none of those.
    plantRecordedOrigin("file://" + remote);
    client.push(work, "main", "origin", std::nullopt, std::nullopt);
}

TEST(OriginAddress, GitsReadingOfAnAddress) {
    using Transport = GitRemoteAddress::Transport;
    struct Case {
        std::string url;
        Transport transport;
        std::string path;
    } cases[] = {
        {"/srv/app.git", Transport::local, "/srv/app.git"},
        {"../app", Transport::local, "../app"},
        {"app:x/y", Transport::ssh, "x/y"},
        {"./app:x", Transport::local, "./app:x"},
        {"file:///srv/%61pp", Transport::local, "/srv/app"},
        {"file://host/srv/app", Transport::local, "/srv/app"},
        {"file://u@[h/x]/srv/app", Transport::local, "/srv/app"},
        {"file:///x@[y]/srv/app", Transport::local, "/srv/app"},
        {"file:/srv/app", Transport::ssh, "/srv/app"},
        {"ssh://git@h/%61/b", Transport::ssh, "/a/b"},
        {"ssh://h/~u/b", Transport::ssh, "~u/b"},
        {"https://h/%61", Transport::https, "/%61"},
        {"ext::sh", Transport::other, "sh"},
        {"https::https://h/a", Transport::other, "https://h/a"},
        {"x/y://z", Transport::other, ""},
        {"file://", Transport::other, ""},
    };
    for (const auto& [url, transport, path] : cases) {
        auto address = GitRemoteAddress::parse(url);
        EXPECT_EQ(address.transport, transport) << url;
        EXPECT_EQ(address.path, path) << url;
    }
}

// An https origin the agent serves asks for the user's credentials and then answers with a redirect
// to another repository, on the same server or another: the fetch stops there, and the second
// location never gets the credentials (nor any request).
TEST(RepositoryMirrorRedirect, ACredentialedFetchFollowsNoRedirect) {
    GitSandbox sandbox;
    const std::string credential = "Basic dXNlcjpzZWNyZXQ="; // user:secret
    sandbox.git(sandbox / "", {"config", "--global", "http.sslVerify", "false"});
    sandbox.git(sandbox / "",
                {"config", "--global", "credential.helper",
                 "!f() { test \"$1\" = get && printf 'username=user\\npassword=secret\\n'; }; f"});
    GitClient client{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    struct Case {
        const char* name;
        std::function<std::string(int, int)> location;
    } cases[] = {
        {"another repository",
         [](int port, int) {
             return "https://127.0.0.1:" + std::to_string(port) +
                    "/other.git/info/refs?service=git-upload-pack";
         }},
        {"a relative location",
         [](int, int) { return std::string("/other.git/info/refs?service=git-upload-pack"); }},
        {"another port",
         [](int, int other) {
             return "https://127.0.0.1:" + std::to_string(other) +
                    "/repo.git/info/refs?service=git-upload-pack";
         }},
    };
    int count = 0;
    for (const auto& [name, location] : cases) {
        testing::RedirectingHttpsServer server(location);
        auto work = sandbox.makeRepository("work-" + std::to_string(++count)).path;
        client.recordOrigin(work, "https://127.0.0.1:" + std::to_string(server.port()) + "/repo.git");
        EXPECT_ANY_THROW(client.fetch(work)) << name;
        auto requests = server.requests();
        // The stand-in did get the credentials, where they were recorded for.
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
            return request.authorization && request.authorization->find(credential) != std::string::npos;
        })) << name;
        for (const auto& request : requests)
            EXPECT_TRUE(request.port == server.port() && request.path.starts_with("/repo.git/"))
                << name << ": the redirect was followed to " << request.port << request.path
                << (request.authorization ? " with credentials" : "");
    }
}

} // namespace
} // namespace corvanta
