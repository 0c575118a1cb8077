// Which repository the user's credentials act on is the host's own record: the repository it lists
// and the worktree it created. Two repositories sit on a local stand-in for GitHub (bare repositories
// reached by their https address, and the gh stand-in that logs where each run went); the agent
// rewrites the files git reads to find a repository, and nothing it does sends a push, a fetch or a
// gh request to the other repository.

#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GhVersionGate.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "TestSupport/ScratchGit.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using testing::GitSandbox;

class RecordedRepositoryTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    GhStandIn gh;
    GitClient git{gh.runner(), [] { return true; }};
    GitHubClient github = gh.client();
    std::string a = cloned("a");
    std::string b = cloned("b");
    // A session's worktree of each, made by the host.
    std::string session = madeWorktree(a, "a", "session");
    std::string other = madeWorktree(b, "b", "other");

    // A clone of "acme/<name>" from the stand-in, recorded by the address it was cloned from.
    std::string cloned(const std::string& name) {
        auto github = sandbox / "github";
        if (!std::filesystem::exists(github)) {
            // Every https address of GitHub reaches a bare repository here.
            sandbox.git(sandbox / "home",
                        {"config", "--global", "url." + github + "/.insteadOf", "https://github.com/"});
            auto seed = sandbox.makeRepository("seed").path;
            for (const char* each : {"a", "b"}) {
                auto bare = sandbox.makeBareRemote("github/acme/" + std::string(each) + ".git");
                sandbox.git(seed, {"push", "-q", bare, "main"});
            }
        }
        auto url = "https://github.com/acme/" + name + ".git";
        auto checkout = sandbox.cloneRepository(url, "repositories/" + name).path;
        RepositoryMirror::record(git, checkout, url);
        return checkout;
    }
    std::string madeWorktree(const std::string& checkout, const std::string& name,
                             const std::string& branch) {
        auto path = sandbox / ("worktrees/" + name + "/" + branch);
        git.createWorktree(Repository{name, checkout, std::nullopt}, branch, path, std::nullopt);
        sandbox.commitFile(path, "work.txt", branch + "\n", "Agent's work");
        return path;
    }
    std::optional<std::string> remoteBranch(const std::string& repository, const std::string& branch) const {
        auto result = testing::runGit(sandbox / ("github/acme/" + repository + ".git"),
                                      {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
        if (result.status != 0)
            return std::nullopt;
        return GitClient::trimmed(result.output);
    }
};

// The road as it should be: a push of the session reaches its repository's remote, and gh asks about
// the recorded repository from the mirror, never from the worktree.
TEST_F(RecordedRepositoryTest, aSessionPushesToAndAsksAboutItsOwnRepository) {
    git.push(session, "session", "origin", std::nullopt, std::nullopt);
    EXPECT_EQ(remoteBranch("a", "session"), sandbox.head(session));
    EXPECT_EQ(remoteBranch("b", "session"), std::nullopt);

    gh.answer({"pr", "merge", "7", "--disable-auto"}, "");
    github.disableAutomerge(session, 7);
    auto runs = gh.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].directory,
              std::filesystem::canonical(RepositoryMirror::pathFor(git.mirrors, a)).string());
    EXPECT_EQ(runs[0].repository, "acme/a");
    EXPECT_EQ(github.fullName(session), "acme/a");
}

// Each of the files git reads to find a repository, pointed at the other repository: the push, the
// fetch and every gh request are refused with both repositories named, and reach neither.
TEST_F(RecordedRepositoryTest, aMovedLocationFileIsRefusedWithBothRepositoriesNamed) {
    struct Case {
        std::string name;
        std::string path; // where the operation is asked for
        std::function<void()> plant;
    };
    const std::vector<Case> cases{
        {"the main checkout's commondir", a,
         [&] { testing::writeFile(a + "/.git/commondir", b + "/.git\n"); }},
        {"the worktree's commondir", session,
         [&] { testing::writeFile(a + "/.git/worktrees/session/commondir", b + "/.git\n"); }},
        {"the worktree's .git file", session,
         [&] { testing::writeFile(session + "/.git", "gitdir: " + b + "/.git/worktrees/other\n"); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto commondir = testing::readFile(a + "/.git/worktrees/session/commondir");
        auto link = testing::readFile(session + "/.git");
        each.plant();

        try {
            git.push(each.path, "session", "origin", std::nullopt, std::nullopt);
            ADD_FAILURE() << "the push ran";
        } catch (const RepositoryMirror::Disagreement& refused) {
            EXPECT_NE(std::string(refused.what()).find(each.path), std::string::npos) << refused.what();
            EXPECT_NE(std::string(refused.what()).find(b + "/.git"), std::string::npos) << refused.what();
        }
        EXPECT_THROW(git.fetch(each.path), RepositoryMirror::Disagreement);
        EXPECT_THROW(github.disableAutomerge(each.path, 7), RepositoryMirror::Disagreement);
        EXPECT_THROW(github.gh({"api", "repos/{owner}/{repo}/pulls/7"}, each.path, true),
                     RepositoryMirror::Disagreement);
        EXPECT_EQ(github.fullName(each.path), std::nullopt);
        EXPECT_EQ(git.remoteURL("origin", each.path, false), std::nullopt);
        EXPECT_TRUE(gh.runs().empty());
        EXPECT_EQ(remoteBranch("a", "session"), std::nullopt);
        EXPECT_EQ(remoteBranch("b", "session"), std::nullopt);

        std::filesystem::remove(a + "/.git/commondir");
        testing::writeFile(a + "/.git/worktrees/session/commondir", commondir);
        testing::writeFile(session + "/.git", link);
    }
}

// A worktree the host did not create (made by the agent, found as a stray row) gets no credentialed
// run, whichever repository its files name.
TEST_F(RecordedRepositoryTest, aWorktreeTheHostDidNotCreateGetsNoCredentialedRun) {
    auto stray = sandbox / "worktrees/a/stray";
    sandbox.git(b, {"worktree", "add", "-q", "-b", "stray", stray});
    sandbox.commitFile(stray, "stray.txt", "stray\n", "Agent's own worktree");

    try {
        git.push(stray, "stray", "origin", std::nullopt, std::nullopt);
        ADD_FAILURE() << "the push ran";
    } catch (const RepositoryMirror::Unrecorded& refused) {
        EXPECT_NE(std::string(refused.what()).find("did not create " + stray), std::string::npos)
            << refused.what();
    }
    EXPECT_EQ(remoteBranch("b", "stray"), std::nullopt);
    EXPECT_EQ(github.fullName(stray), std::nullopt);
    EXPECT_EQ(git.remoteURL("origin", stray, false), std::nullopt);
}

// A row is matched to a record as it is written: one that is a link, or that is reached through a
// link (a repository's folder swapped for one between the listing and the click), gets no push, fetch
// or gh request, wherever the link leads.
TEST_F(RecordedRepositoryTest, aRowThatIsOrPassesThroughALinkGetsNoCredentialedRun) {
    sandbox.git(b, {"branch", "planted"});
    sandbox.git(other, {"branch", "planted-too"});
    gh.answer({"api", "repos/{owner}/{repo}/pulls/7"}, "{}");
    struct Case {
        std::string name;
        std::string path; // the row the operation is asked for
        std::string link; // the link the refusal names
        std::function<void()> plant;
        std::function<void()> undo;
    };
    auto evil = sandbox / "worktrees/a/evil";
    auto moved = sandbox / "repositories/a-moved";
    const std::vector<Case> cases{
        {"the row is a link to the other repository's checkout", evil, evil,
         [&] { std::filesystem::create_directory_symlink(b, evil); }, [&] { std::filesystem::remove(evil); }},
        {"the row is a link to the other repository's worktree", evil, evil,
         [&] { std::filesystem::create_directory_symlink(other, evil); },
         [&] { std::filesystem::remove(evil); }},
        {"the repository's folder is swapped for a link to the other's", a, a,
         [&] {
             std::filesystem::rename(a, moved);
             std::filesystem::create_directory_symlink(b, a);
         },
         [&] {
             std::filesystem::remove(a);
             std::filesystem::rename(moved, a);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        each.plant();
        for (const auto& branch : {"planted", "planted-too"}) {
            try {
                git.push(each.path, branch, "origin", std::nullopt, std::nullopt);
                ADD_FAILURE() << "the push ran";
            } catch (const RepositoryMirror::Unrecorded& refused) {
                EXPECT_NE(std::string(refused.what())
                              .find(each.path + " is a link, or is reached through one (" + each.link + ")"),
                          std::string::npos)
                    << refused.what();
            }
        }
        EXPECT_THROW(git.fetch(each.path), RepositoryMirror::Unrecorded);
        EXPECT_THROW(github.gh({"api", "repos/{owner}/{repo}/pulls/7"}, each.path, true),
                     RepositoryMirror::Unrecorded);
        EXPECT_EQ(github.fullName(each.path), std::nullopt);
        EXPECT_EQ(git.remoteURL("origin", each.path, false), std::nullopt);
        EXPECT_TRUE(gh.runs().empty());
        for (const auto& repository : {"a", "b"})
            for (const auto& branch : {"planted", "planted-too"})
                EXPECT_EQ(remoteBranch(repository, branch), std::nullopt) << repository << " " << branch;
        each.undo();
    }
    // The rows as the host made them still reach their own repositories.
    git.push(session, "session", "origin", std::nullopt, std::nullopt);
    EXPECT_EQ(remoteBranch("a", "session"), sandbox.head(session));
}

// gh as the application builds it: behind the version gate, which asks gh its version before the
// first request, so that any run at all shows in the stand-in's log.
GitHubClient asBuilt(const GhStandIn& gh, const GitClient& git) {
    GitHubClient client(std::make_shared<GhVersionGate>(gh.runner()), [] { return true; });
    client.mirrors = git.mirrors;
    client.gitServer = git.sandbox;
    return client;
}

// Every road into gh for `path` is refused before gh starts, with `reason` in the refusal.
void expectRefusedBeforeGhRuns(const GitHubClient& github, const GhStandIn& gh, const std::string& path,
                               const std::string& reason) {
    const std::vector<std::function<void()>> roads{
        [&] {
            github.gh({"api", "repos/{owner}/{repo}/pulls/7"}, path, true);
        },
        [&] {
            github.gh({"api", "repos/{owner}/{repo}/pulls/7"}, path, false);
        },
        [&] { github.disableAutomerge(path, 7); },
        [&] { github.markReady(path, 7); },
    };
    for (const auto& road : roads) {
        try {
            road();
            ADD_FAILURE() << "gh ran for " << path;
        } catch (const RepositoryMirror::Unrecorded& refused) {
            EXPECT_NE(std::string(refused.what()).find(reason), std::string::npos) << refused.what();
        }
    }
    EXPECT_EQ(github.fullName(path), std::nullopt);
    EXPECT_TRUE(gh.runs().empty());
}

// With no record, gh is not started at all: not in the agent's folder, and not elsewhere with a
// repository gh would pick from what the agent wrote.
TEST_F(RecordedRepositoryTest, ghForARepositoryWithoutARecordIsRefusedBeforeItStarts) {
    auto agents = sandbox.makeRepository("repositories/agents").path;
    sandbox.git(agents, {"remote", "add", "origin", "https://github.com/other-org/private.git"});
    sandbox.git(agents, {"config", "core.fsmonitor", "touch " + sandbox / "ran"});
    auto stray = sandbox / "worktrees/a/stray";
    sandbox.git(a, {"worktree", "add", "-q", "-b", "stray", stray});
    gh.answer({"api", "repos/{owner}/{repo}/pulls/7"}, "{}");
    gh.answer({"pr", "merge", "7", "--disable-auto"}, "");
    gh.answer({"pr", "ready", "7"}, "");
    auto github = asBuilt(gh, git);

    for (const auto& path : {agents, stray}) {
        SCOPED_TRACE(path);
        expectRefusedBeforeGhRuns(github, gh, path, "no recorded GitHub origin: " + path);
        expectRefusedBeforeGhRuns(github, gh, path, "\"Record origin\u2026\"");
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox / "ran"));
}

// A record that cannot be read as it was made refuses gh the same way, naming why.
TEST_F(RecordedRepositoryTest, ghWhoseRecordCannotBeReadIsRefusedBeforeItStarts) {
    auto mirrorConfig = RepositoryMirror::pathFor(git.mirrors, a) + "/config";
    std::vector<std::string> worktreeRecords;
    for (const auto& entry : std::filesystem::directory_iterator(git.mirrors.mirrorsFolder() + "/worktrees"))
        if (testing::readFile(entry.path().string()).starts_with(session + '\0'))
            worktreeRecords.push_back(entry.path().string());
    ASSERT_FALSE(worktreeRecords.empty());
    struct Case {
        std::string name;
        std::string path; // what gh is asked about
        std::string file; // the file that is changed
        std::string text; // what it then holds
        std::string reason;
    };
    std::vector<Case> cases{
        {"git's answer names the other repository", session, a + "/.git/worktrees/session/commondir",
         b + "/.git\n", "git now finds its repository at " + b + "/.git"},
        {"the mirror's record is garbage", session, mirrorConfig, "[remote \"origin\"\n\turl = =\n\x01",
         "names no origin it can read"},
        {"the mirror's record names no origin", a, mirrorConfig, "[core]\n\tbare = true\n",
         "names no origin it can read"},
    };
    for (const auto& record : worktreeRecords)
        cases.push_back({"the worktree's record is garbage", session, record, "\x01garbage",
                         "no recorded GitHub origin: " + session});
    gh.answer({"api", "repos/{owner}/{repo}/pulls/7"}, "{}");
    gh.answer({"pr", "merge", "7", "--disable-auto"}, "");
    gh.answer({"pr", "ready", "7"}, "");
    auto github = asBuilt(gh, git);

    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto kept = testing::readFile(each.file);
        testing::writeFile(each.file, each.text);
        expectRefusedBeforeGhRuns(github, gh, each.path, each.reason);
        testing::writeFile(each.file, kept);
    }
}

// The GitHub name of every request is the recorded origin's, whatever the repository's own origin
// says now.
TEST_F(RecordedRepositoryTest, theGitHubNameIsTheRecordedOrigins) {
    sandbox.git(a, {"remote", "set-url", "origin", "https://github.com/other-org/private.git"});
    EXPECT_EQ(github.fullName(a), "acme/a");
    EXPECT_EQ(github.fullName(session), "acme/a");
    EXPECT_EQ(git.fullName(Repository{"a", a, std::nullopt}), "acme/a");

    try {
        github.branchPullRequests(session, "session", std::nullopt);
    } catch (const std::exception&) {
        // The stand-in has no answer: only where the request went matters.
    }
    auto runs = gh.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::string words;
    for (const auto& argument : runs[0].arguments)
        words += argument + " ";
    EXPECT_NE(words.find("repos/acme/a/pulls?"), std::string::npos) << words;
    EXPECT_EQ(words.find("other-org"), std::string::npos) << words;
    EXPECT_EQ(runs[0].repository, "acme/a");
}

} // namespace
} // namespace corvanta
