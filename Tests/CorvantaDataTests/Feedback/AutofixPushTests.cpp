#include "CorvantaData/Automation/AutofixPushError.h"
#include "CorvantaData/Feedback/AutofixPush.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"
#include "TestSupport/ThrowawaySshSigningKey.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using testing::GitSandbox;
using testing::HookedRunner;
using testing::RecordingRunner;
using testing::writeFile;
using Words = std::vector<std::string>;

constexpr std::string_view changed = AutofixPush::changedMessage;
constexpr std::string_view changedDuringSigning = AutofixPush::changedDuringSigningMessage;
constexpr std::string_view signingFailed = AutofixPush::signingFailedMessage;
constexpr std::string_view remoteMismatch = AutofixPush::remoteMismatchMessage;

// Points ssh for the rig's lifetime at a stand-in that serves git@github.com:<owner>/<name> from the
// local folder `root`, where bare repositories stand for GitHub's. Git prefers the environment's ssh
// command to any configured one, so the git client's own runs reach them too.
class LocalGitHubSsh {
public:
    LocalGitHubSsh(const std::string& root, const std::string& script) {
        writeFile(script, "#!/bin/sh\n"
                          "for command; do :; done\n"
                          "cd '" +
                              root +
                              "' || exit 1\n"
                              "exec sh -c \"$command\"\n");
        ::chmod(script.c_str(), 0755);
        set("GIT_SSH_COMMAND", script);
        set("GIT_SSH_VARIANT", "simple");
    }
    ~LocalGitHubSsh() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    LocalGitHubSsh(const LocalGitHubSsh&) = delete;
    LocalGitHubSsh& operator=(const LocalGitHubSsh&) = delete;

private:
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A pull request's branch "feature" in a linked worktree of a clone of acme/repo, whose GitHub
// repositories are local bare repositories behind git@github.com (see LocalGitHubSsh). The pull
// request's head is the branch's first commit, pushed; the agent's fix is one commit on it.
class AutofixPushRig {
public:
    GitSandbox sandbox;
    LocalGitHubSsh ssh{sandbox / "github", sandbox / "github-ssh"};
    GhStandIn gh;
    std::shared_ptr<RecordingRunner> recording = std::make_shared<RecordingRunner>();
    std::shared_ptr<HookedRunner> hooked = std::make_shared<HookedRunner>(recording);
    GitClient git{hooked, [] { return true; }};
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    MetadataStore store{sandbox / "state.json"};
    BranchOperations branchOperations = makeBranchOperations();
    std::string origin = githubRepository("acme", "repo");
    Repository repository = sandbox.makeRepository("repo");
    std::string worktreePath = sandbox / "worktrees/feature";
    std::string base;
    std::string fix;
    // The agent's pane as the wait check sees it, and the heads the check was asked about.
    bool agentBusy = false;
    std::vector<std::string> askedHeads;

    AutofixPushRig() {
        defaults->set("requireSignedCommits", false);
        sandbox.git(repository.path, {"remote", "add", "origin", "git@github.com:acme/repo.git"});
        sandbox.git(repository.path, {"push", "-q", "-u", "origin", "main"});
        sandbox.git(repository.path, {"remote", "set-head", "origin", "main"});
        // The user recorded where the repository comes from; the host fetches it at a session's start.
        sandbox.record(repository.path);
        git.fetch(repository.path);
        sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "feature", worktreePath, "main"});
        sandbox.recordWorktree(worktreePath, repository.path);
        base = commit("pr.txt", "first version\n");
        sandbox.git(worktreePath, {"push", "-q", "origin", "feature"});
        fix = commit("pr.txt", "fixed version\n");
        recording->clear();
    }

    // A bare repository standing for owner/name on GitHub; returns its folder.
    std::string githubRepository(const std::string& owner, const std::string& name) const {
        auto folder = sandbox / ("github/" + owner);
        std::filesystem::create_directories(folder);
        sandbox.git(folder, {"init", "-q", "--bare", "-b", "main", name + ".git"});
        return folder + "/" + name + ".git";
    }

    std::string commit(const std::string& file, const std::string& content, const std::string& in = "") {
        return sandbox.commitFile(in.empty() ? worktreePath : in, file, content, "Change " + file);
    }
    std::string worktreeGit(std::vector<std::string> words) const { return sandbox.git(worktreePath, words); }
    std::string head(const std::string& revision = "HEAD") const {
        return sandbox.head(worktreePath, revision);
    }
    std::string tipIn(const std::string& bare, const std::string& branch) const {
        return sandbox.head(bare, branch);
    }
    // Every ref of a bare repository with its hash: what a push would change.
    std::string refs(const std::string& bare) const { return sandbox.git(bare, {"for-each-ref"}); }

    void permission(const std::string& word) {
        gh.answer({"repo", "view", "--json", "viewerPermission", "--jq", ".viewerPermission"}, word + "\n");
    }
    void login(const std::string& name) { gh.answer({"api", "user", "--jq", ".login"}, name + "\n"); }

    AutofixDriver::Target target() const {
        AgentSession session{"repo-feature--claude", AgentKind::claudeCode, SessionStatus::running, "%1",
                             AgentActivity::idle,    std::nullopt};
        return {Worktree{"repo", repository.path, "feature", worktreePath}, session, false};
    }
    PullRequestSummary summary() const {
        PullRequestSummary made;
        made.number = 7;
        made.title = "Feature";
        made.url = "https://github.com/acme/repo/pull/7";
        made.headBranch = "feature";
        made.headCommit = base;
        made.headRepository = "acme/repo";
        return made;
    }

    // The fork-remote lookup the session service passes in, over the rig's git and GitHub.
    BranchOperations makeBranchOperations() const {
        BranchOperations made{git, gh.client(), store};
        made.defaults = defaults;
        made.cache = std::make_shared<StackCache>();
        return made;
    }

    AutofixPush pusher() {
        AutofixPush push{git, gh.client(), store, defaults, {}, {}};
        push.forkRemote = [this](const std::string& path, const std::string& branch) {
            return branchOperations.forkRemote(path, branch);
        };
        // The readiness checks that are git's, read through the same client, and the agent's pane.
        push.waitReason = [this](const AutofixDriver::Target& target,
                                 const std::string& head) -> std::optional<std::string> {
            askedHeads.push_back(head);
            const auto& path = target.worktree.path;
            if (git.currentBranch(path) != target.worktree.branch)
                return "Check out " + target.worktree.branch + " before autofixing";
            if (git.commitHash("HEAD", path) != head)
                return "Waiting: the local commit changed or could not be read";
            if (!target.allowsUncommitted && git.isDirty(path))
                return "Waiting for a clean worktree before accepting the fix";
            if (agentBusy)
                return "Your agent is working on something else. Autofix will wait until it finishes.";
            return std::nullopt;
        };
        return push;
    }

    std::string push() { return pusher().push(target(), summary(), fix); }

    std::vector<Words> commands(const std::string& word) const {
        std::vector<Words> found;
        for (auto& words : recording->gitWords())
            if (!words.empty() && words[0] == word)
                found.push_back(words);
        return found;
    }
    bool rebaseInProgress() const {
        auto gitDirectory = GitClient::trimmed(worktreeGit({"rev-parse", "--absolute-git-dir"}));
        return std::filesystem::exists(gitDirectory + "/rebase-merge") ||
               std::filesystem::exists(gitDirectory + "/rebase-apply");
    }
    // The %G? letters of the commits after the pull request's head.
    std::string signatures(const std::string& tip) const {
        return worktreeGit({"log", "--format=%G?", base + ".." + tip});
    }
};

// Runs `body` and answers the message of the SessionServiceError it throws; fails the test when it
// throws nothing or something else.
std::string refusal(const std::function<void()>& body) {
    try {
        body();
    } catch (const SessionServiceError& error) {
        return error.message();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "threw another error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "pushed";
    return {};
}

struct RefusalCase {
    const char* name;
    // Changes the world, the target, the summary or the agent's commit before the push.
    std::function<void(AutofixPushRig&, AutofixDriver::Target&, PullRequestSummary&, std::string& commit)>
        arrange;
    std::string_view message;
};

TEST(AutofixPushTest, EveryCheckBeforeThePushRefusesAndLeavesTheRemotesAsTheyWere) {
    const std::vector<RefusalCase> cases = {
        {"the default branch (origin's HEAD)",
         [](auto& rig, auto& target, auto& summary, auto&) {
             target.worktree.branch = "main";
             target.worktree.path = rig.repository.path;
             summary.headBranch = "main";
         },
         changed},
        {"the default branch (a local main, origin's HEAD unset)",
         [](auto& rig, auto& target, auto& summary, auto&) {
             rig.sandbox.git(rig.repository.path, {"remote", "set-head", "origin", "-d"});
             target.worktree.branch = "main";
             summary.headBranch = "main";
         },
         changed},
        {"no default base ref at all",
         [](auto& rig, auto&, auto&, auto&) {
             rig.sandbox.git(rig.repository.path, {"remote", "set-head", "origin", "-d"});
             rig.sandbox.git(rig.repository.path, {"branch", "-m", "main", "trunk"});
         },
         changed},
        {"a pull request of another branch",
         [](auto&, auto&, auto& summary, auto&) { summary.headBranch = "feature-2"; }, changed},
        {"no head commit reported", [](auto&, auto&, auto& summary, auto&) { summary.headCommit.reset(); },
         changed},
        {"GitHub already has the agent's commit",
         [](auto& rig, auto&, auto& summary, auto&) { summary.headCommit = rig.fix; }, changed},
        {"no head repository reported",
         [](auto&, auto&, auto& summary, auto&) { summary.headRepository.reset(); }, changed},
        {"the worktree left the branch",
         [](auto& rig, auto&, auto&, auto&) {
             rig.worktreeGit({"checkout", "-q", "-b", "elsewhere"});
         },
         changed},
        {"the worktree's HEAD is detached",
         [](auto& rig, auto&, auto&, auto&) {
             rig.worktreeGit({"checkout", "-q", "--detach"});
         },
         changed},
        {"the agent committed again after reporting",
         [](auto& rig, auto&, auto&, auto&) { rig.commit("later.txt", "later\n"); }, changed},
        {"the agent is working", [](auto& rig, auto&, auto&, auto&) { rig.agentBusy = true; }, changed},
        {"uncommitted changes, even where the target allows them",
         [](auto& rig, auto& target, auto&, auto&) {
             writeFile(rig.worktreePath + "/scratch.txt", "draft\n");
             target.allowsUncommitted = true;
         },
         changed},
        {"the reported head is not below the agent's commit",
         [](auto& rig, auto&, auto& summary, auto&) {
             rig.sandbox.git(rig.repository.path, {"checkout", "-q", "-b", "side"});
             summary.headCommit = rig.commit("side.txt", "side\n", rig.repository.path);
         },
         changed},
        {"no write access and no remote named after the login",
         [](auto& rig, auto&, auto&, auto&) {
             rig.permission("READ");
             rig.login("bob");
         },
         remoteMismatch},
        {"the pull request comes from another repository than origin",
         [](auto&, auto&, auto& summary, auto&) { summary.headRepository = "bob/repo"; }, remoteMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutofixPushRig rig;
        auto target = rig.target();
        auto summary = rig.summary();
        auto commit = rig.fix;
        c.arrange(rig, target, summary, commit);
        auto before = rig.refs(rig.origin);
        auto worktreeHead = rig.head();
        rig.recording->clear();

        EXPECT_EQ(refusal([&] { rig.pusher().push(target, summary, commit); }), c.message);
        EXPECT_EQ(rig.refs(rig.origin), before);
        EXPECT_EQ(rig.head(), worktreeHead);
        EXPECT_TRUE(rig.commands("push").empty());
        EXPECT_TRUE(rig.commands("rebase").empty());
    }
}

// The repository's own remote settings, which the agent writes, no longer choose the destination:
// the round goes to the origin the host recorded, and nowhere else.
TEST(AutofixPushTest, RemoteSettingsTheAgentPlantsLeaveTheRecordedOrigin) {
    using Arrange = std::function<void(AutofixPushRig&)>;
    const std::vector<std::pair<std::string, Arrange>> cases{
        {"a fork remote for the branch",
         [](AutofixPushRig& rig) {
             rig.permission("WRITE");
             rig.worktreeGit({"remote", "add", "alice", "git@github.com:alice/other.git"});
             rig.worktreeGit({"config", "branch.feature.remote", "alice"});
         }},
        {"origin on another host",
         [](AutofixPushRig& rig) {
             rig.worktreeGit({"remote", "set-url", "origin", "git@gitlab.com:acme/repo.git"});
         }},
        {"origin on a host that only begins like GitHub's",
         [](AutofixPushRig& rig) {
             rig.worktreeGit({"remote", "set-url", "origin", "git@github.com.example.net:acme/repo.git"});
         }},
        {"origin with two push URLs",
         [](AutofixPushRig& rig) {
             rig.worktreeGit(
                 {"remote", "set-url", "--add", "--push", "origin", "https://github.com/acme/repo.git"});
             rig.worktreeGit(
                 {"remote", "set-url", "--add", "--push", "origin", "https://github.com/bob/repo.git"});
         }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        AutofixPushRig rig;
        rig.permission("WRITE");
        arrange(rig);
        EXPECT_EQ(rig.pusher().push(rig.target(), rig.summary(), rig.fix), rig.fix);
        EXPECT_EQ(rig.tipIn(rig.origin, "feature"), rig.fix);
    }
}

TEST(AutofixPushTest, PushesToOriginLeasedOnTheReportedHeadAndMarksThePullRequestDue) {
    AutofixPushRig rig;
    auto path = rig.repository.path;
    rig.store.updatePersisting([&](AppMetadata& metadata) {
        for (const auto& key : {PullRequestStore::summaryKey(path, 7),
                                PullRequestStore::conversationKey(path, 7), PullRequestStore::queueKey(path),
                                "list#" + path + "#open", PullRequestStore::summaryKey(path, 8)})
            metadata.fetchedAt[key] = Date::now();
    });

    EXPECT_EQ(rig.push(), rig.fix);

    EXPECT_EQ(rig.tipIn(rig.origin, "feature"), rig.fix);
    // The host's push from its mirror, under the lease on the reported head, to the recorded origin.
    ASSERT_FALSE(rig.commands("push").empty());
    EXPECT_EQ(rig.commands("push").front(),
              (Words{"push", "--no-follow-tags", "--force-with-lease=refs/heads/feature:" + rig.base,
                     "origin", "refs/corvanta/outgoing:refs/heads/feature"}));
    // Signing is off: no signature is read.
    EXPECT_TRUE(rig.commands("log").empty());
    EXPECT_EQ(rig.askedHeads, (Words{rig.fix, rig.fix}));
    auto fetched = rig.store.load().fetchedAt;
    EXPECT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(fetched.contains(PullRequestStore::summaryKey(path, 8)));
}

TEST(AutofixPushTest, TheBranchsForkRemoteTakesThePushWhenItIsTheHeadRepository) {
    AutofixPushRig rig;
    auto fork = rig.githubRepository("alice", "repo");
    rig.worktreeGit({"remote", "add", "alice", "git@github.com:alice/repo.git"});
    // The host adopted the fork for the branch.
    RepositoryMirror::required(rig.git, rig.repository.path)
        .recordRemote("alice", "git@github.com:alice/repo.git");
    RepositoryMirror::required(rig.git, rig.repository.path).recordBranchRemote("feature", "alice");
    rig.worktreeGit({"push", "-q", "alice", rig.base + ":refs/heads/feature"});
    rig.worktreeGit({"config", "branch.feature.remote", "alice"});
    auto originRefs = rig.refs(rig.origin);
    auto summary = rig.summary();
    summary.headRepository = "Alice/REPO"; // owner and name compare without case

    EXPECT_EQ(rig.pusher().push(rig.target(), summary, rig.fix), rig.fix);
    EXPECT_EQ(rig.tipIn(fork, "feature"), rig.fix);
    EXPECT_EQ(rig.refs(rig.origin), originRefs);
}

TEST(AutofixPushTest, WithoutWriteAccessTheRemoteNamedAfterTheLoginTakesThePush) {
    AutofixPushRig rig;
    auto fork = rig.githubRepository("bob", "repo");
    rig.worktreeGit({"remote", "add", "bob", "git@github.com:bob/repo.git"});
    // gh's fork remote, which it adds to the host's mirror.
    RepositoryMirror::required(rig.git, rig.repository.path)
        .recordRemote("bob", "git@github.com:bob/repo.git");
    rig.worktreeGit({"push", "-q", "bob", rig.base + ":refs/heads/feature"});
    rig.permission("READ");
    rig.login("bob");
    auto summary = rig.summary();
    summary.headRepository = "bob/repo";

    EXPECT_EQ(rig.pusher().push(rig.target(), summary, rig.fix), rig.fix);
    EXPECT_EQ(rig.tipIn(fork, "feature"), rig.fix);
}

TEST(AutofixPushTest, ARemoteBranchThatMovedFailsThePushWithTheCommitThatWasToGo) {
    AutofixPushRig rig;
    // A colleague's push lands on the branch after GitHub reported the head.
    auto clone = rig.sandbox.cloneRepository("git@github.com:acme/repo.git", "colleague");
    rig.sandbox.git(clone.path, {"checkout", "-q", "feature"});
    auto theirs = rig.commit("theirs.txt", "theirs\n", clone.path);
    rig.sandbox.git(clone.path, {"push", "-q", "origin", "feature"});
    auto before = rig.refs(rig.origin);

    try {
        rig.push();
        FAIL() << "pushed over the colleague's commit";
    } catch (const AutofixPushError& error) {
        EXPECT_EQ(error.commit, rig.fix);
        ASSERT_TRUE(error.errorDescription);
        EXPECT_NE(error.errorDescription->find("rejected"), std::string::npos) << *error.errorDescription;
    }
    EXPECT_EQ(rig.tipIn(rig.origin, "feature"), theirs);
    EXPECT_EQ(rig.refs(rig.origin), before);
}

// --- Signing ------------------------------------------------------------------------------------

class AutofixSigningTest : public ::testing::Test {
protected:
    AutofixPushRig rig;
    testing::ThrowawaySshSigningKey key;

    void SetUp() override {
        key.configure(rig.repository.path);
        rig.defaults->remove("requireSignedCommits"); // unset counts as required
    }
};

TEST_F(AutofixSigningTest, UnsignedCommitsOfTheRoundAreSignedWithTheirContentAndPushed) {
    rig.fix = rig.commit("second.txt", "second\n");
    auto agentTree = rig.sandbox.head(rig.worktreePath, rig.fix + "^{tree}");
    ASSERT_EQ(rig.signatures(rig.fix), "N\nN\n");

    auto pushed = rig.push();

    EXPECT_NE(pushed, rig.fix);
    EXPECT_EQ(rig.head(), pushed);
    EXPECT_EQ(rig.sandbox.head(rig.worktreePath, pushed + "^{tree}"), agentTree);
    EXPECT_EQ(rig.head(pushed + "~2"), rig.base);
    EXPECT_EQ(rig.signatures(pushed), "G\nG\n");
    EXPECT_EQ(rig.worktreeGit({"log", "--format=%s", rig.base + ".." + pushed}),
              "Change second.txt\nChange pr.txt\n");
    EXPECT_EQ(rig.tipIn(rig.origin, "feature"), pushed);
    // The second readiness check is about the signed head.
    EXPECT_EQ(rig.askedHeads, (Words{rig.fix, pushed}));
}

TEST_F(AutofixSigningTest, ARoundThatIsAlreadySignedIsPushedAsItIs) {
    rig.worktreeGit({"reset", "-q", "--hard", rig.base});
    writeFile(rig.worktreePath + "/pr.txt", "signed fix\n");
    rig.worktreeGit({"commit", "-q", "-a", "-S", "-m", "Signed fix"});
    rig.fix = rig.head();

    EXPECT_EQ(rig.push(), rig.fix);
    EXPECT_TRUE(rig.commands("rebase").empty());
    EXPECT_EQ(rig.tipIn(rig.origin, "feature"), rig.fix);
}

TEST_F(AutofixSigningTest, ASignerThatFailsLeavesTheBranchAndTheRemoteAsTheyWere) {
    rig.worktreeGit({"config", "--unset", "user.signingkey"});
    rig.worktreeGit({"config", "user.signingkey", rig.sandbox / "no-such-key"});
    auto before = rig.refs(rig.origin);

    EXPECT_THROW(rig.push(), CommandError);
    EXPECT_EQ(rig.head(), rig.fix);
    EXPECT_FALSE(rig.rebaseInProgress());
    EXPECT_EQ(rig.refs(rig.origin), before);
}

TEST_F(AutofixSigningTest, SignaturesThatCannotBeVerifiedRefuseAfterSigning) {
    // The key signs, but without the allowed-signers file git reads no signature as good.
    rig.worktreeGit(
        {"config", "--file", getenv("GIT_CONFIG_GLOBAL"), "--unset", "gpg.ssh.allowedSignersFile"});
    auto before = rig.refs(rig.origin);

    EXPECT_EQ(refusal([&] { rig.push(); }), signingFailed);
    EXPECT_NE(rig.head(), rig.fix); // the rewritten branch stays for the user to inspect
    EXPECT_TRUE(rig.commands("push").empty());
    EXPECT_EQ(rig.refs(rig.origin), before);
}

struct DuringSigningCase {
    const char* name;
    // Runs once, just after the signing rebase, before anything else reads the worktree.
    std::function<void(AutofixPushRig&)> change;
};

TEST(AutofixSigningChangesTest, ChangesDuringSigningRefuseAndNothingIsPushed) {
    const std::vector<DuringSigningCase> cases = {
        {"the content changed",
         [](AutofixPushRig& rig) {
             writeFile(rig.worktreePath + "/pr.txt", "something else\n");
             rig.worktreeGit({"commit", "-q", "-a", "--amend", "--no-edit", "-S"});
         }},
        {"the branch went back to the reported head",
         [](AutofixPushRig& rig) {
             rig.worktreeGit({"reset", "-q", "--hard", rig.base});
         }},
        {"uncommitted changes appeared",
         [](AutofixPushRig& rig) { writeFile(rig.worktreePath + "/scratch.txt", "draft\n"); }},
        {"the agent started working", [](AutofixPushRig& rig) { rig.agentBusy = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutofixPushRig fresh;
        testing::ThrowawaySshSigningKey key;
        key.configure(fresh.repository.path);
        fresh.defaults->remove("requireSignedCommits");
        bool rebased = false;
        bool changed = false;
        fresh.hooked->before = [&](const Words& words) {
            if (!words.empty() && words[0] == "rebase")
                rebased = true;
            else if (rebased && !changed) {
                changed = true;
                c.change(fresh);
            }
        };
        auto before = fresh.refs(fresh.origin);

        EXPECT_EQ(refusal([&] { fresh.push(); }), changedDuringSigning);
        EXPECT_TRUE(changed);
        EXPECT_TRUE(fresh.commands("push").empty());
        EXPECT_EQ(fresh.refs(fresh.origin), before);
    }
}

TEST(AutofixPushPlantedSignerTest, AProgramNamedByTheWorktreeConfigurationNeverRuns) {
    AutofixPushRig rig;
    rig.defaults->set("requireSignedCommits", true);
    // The user's own signer (global configuration) fails here: there is no key to sign with.
    auto hostSigner = rig.sandbox / "host-signer";
    writeFile(hostSigner, "#!/bin/sh\ntouch \"$0.ran\"\nexit 1\n");
    ::chmod(hostSigner.c_str(), 0755);
    rig.sandbox.git(rig.repository.path, {"config", "--global", "gpg.program", hostSigner});
    // The agent plants its own in the worktree's configuration.
    auto marker = rig.sandbox / "planted-signer";
    writeFile(marker, "#!/bin/sh\ntouch \"$0.ran\"\nexit 0\n");
    ::chmod(marker.c_str(), 0755);
    rig.sandbox.git(rig.repository.path, {"config", "extensions.worktreeConfig", "true"});
    rig.worktreeGit({"config", "--worktree", "gpg.program", marker});
    ASSERT_EQ(GitClient::trimmed(rig.worktreeGit({"config", "gpg.program"})), marker);
    auto before = rig.refs(rig.origin);

    // The planted setting is refused before git starts, so neither signer runs, and the push fails
    // with the refusal's own words.
    try {
        rig.push();
        ADD_FAILURE() << "pushed";
    } catch (const RepositoryConfigCheck::Refused& refused) {
        EXPECT_EQ(refused.setting, "gpg.program");
        EXPECT_NE(std::string(refused.what()).find("\"gpg.program\" in " + refused.file), std::string::npos)
            << refused.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "threw another error: " << error.what();
    }

    EXPECT_FALSE(std::filesystem::exists(marker + ".ran"));
    EXPECT_EQ(rig.head(), rig.fix);
    EXPECT_FALSE(rig.rebaseInProgress());
    EXPECT_EQ(rig.refs(rig.origin), before);
}

TEST(AutofixPushTest, AnUnwiredReadinessCheckRefusesEveryPush) {
    AutofixPushRig rig;
    auto push = rig.pusher();
    push.waitReason = nullptr;
    EXPECT_EQ(refusal([&] { push.push(rig.target(), rig.summary(), rig.fix); }), changed);
    EXPECT_EQ(rig.tipIn(rig.origin, "feature"), rig.base);
}

TEST(AutofixPushTest, GitHubPushURLs) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://github.com/acme/repo.git", true},
        {"https://x-access-token:secret@github.com/acme/repo", true},
        {"ssh://git@github.com/acme/repo.git", true},
        {"ssh://git@GitHub.com:22/acme/repo.git", true},
        {"git@github.com:acme/repo.git", true},
        {"https://github.com.example.net/acme/repo.git", false},
        {"https://example.net/github.com/acme/repo.git", false},
        {"https://github.com@example.net/acme/repo.git", false},
        {"deploy@github.com:acme/repo.git", false},
        {"github.com:acme/repo.git", false},
        {"/srv/github.com/acme/repo.git", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(AutofixPush::isGitHubURL(url), expected) << url;
}

} // namespace
} // namespace corvanta
