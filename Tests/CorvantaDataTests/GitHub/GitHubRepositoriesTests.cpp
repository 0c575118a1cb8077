/*
 * These tests cover how the client learns about repositories through gh and how it clones them.
 * Default branches, owners and repository lists come from canned gh answers, while pull request
 * templates are read straight from a worktree on disk. For a clone, gh only names the repository
 * and git does the fetching through a mirror kept by the host, which also records where the
 * checkout came from. Refused input must leave no trace, so many tests check the recorded runs,
 * the folders and the mirror records after a failure.
 */
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using testing::writeFile;
using Words = std::vector<std::string>;

// Shared by each round below. The `--jq` filter makes gh print the bare branch name, so the client
// has only white space to strip.
const Words defaultBranchWords{
    "repo", "view", "--json", "defaultBranchRef", "--jq", ".defaultBranchRef.name"};

TEST(GitHubRepositoriesTests, readsTheDefaultBranch) {
    struct Case {
        std::string output;
        int status;
        std::optional<std::string> branch;
    };
    // Surrounding white space goes, a carriage return included, so `"  trunk \r\n"` gives `trunk`.
    // Output that is blank once stripped counts as no branch, and so does `main` from a run that
    // failed.
    const std::vector<Case> cases{
        {"main\n", 0, "main"}, {"  trunk \r\n", 0, "trunk"}, {"\n", 0, std::nullopt},
        {"", 0, std::nullopt}, {"main\n", 1, std::nullopt},
    };
    testing::TemporaryDirectory repository;
    for (const auto& [output, status, branch] : cases) {
        GhStandIn standIn;
        // The folder has to be recorded first, as the record ties it to a mirror and to the name
        // `acme/tool`, both checked below.
        auto mirror = standIn.record(repository.string());
        standIn.answer(defaultBranchWords, output, status);
        EXPECT_EQ(standIn.client().defaultBranch(repository.string()), branch) << output;
        ASSERT_EQ(standIn.runs().size(), 1u);
        // gh runs in the host's mirror, not in the repository's folder, and is told separately
        // which repository is meant.
        EXPECT_EQ(standIn.runs()[0].directory, mirror);
        EXPECT_EQ(standIn.runs()[0].repository, "acme/tool");
    }
    GhStandIn offline;
    // Offline means no answer here, whereas `repositories` below throws.
    EXPECT_EQ(offline.client(false).defaultBranch(repository.string()), std::nullopt);
}

// Each step adds a template of higher rank while the earlier ones stay in place, so every new
// result proves one step of the order: docs, then root, then `.github`.
TEST(GitHubRepositoriesTests, readsTheFirstPullRequestTemplateThatExists) {
    testing::TemporaryDirectory worktree;
    auto path = [&](const std::string& relative) { return worktree / relative; };
    EXPECT_EQ(GitHubClient::pullRequestTemplate(worktree.string()), std::nullopt);

    std::filesystem::create_directories(path("docs"));
    writeFile(path("docs/PULL_REQUEST_TEMPLATE.md"), "docs");
    EXPECT_EQ(GitHubClient::pullRequestTemplate(worktree.string()), "docs");
    writeFile(path("PULL_REQUEST_TEMPLATE.md"), "root");
    EXPECT_EQ(GitHubClient::pullRequestTemplate(worktree.string()), "root");
    std::filesystem::create_directories(path(".github"));
    writeFile(path(".github/pull_request_template.md"), "lower");
    EXPECT_EQ(GitHubClient::pullRequestTemplate(worktree.string()), "lower");
    // On a file system that ignores case this rewrites the lower-case file; elsewhere it creates a
    // second one that must win. The expected text is the same either way, and its final newline is
    // kept.
    writeFile(path(".github/PULL_REQUEST_TEMPLATE.md"), "## What\n\n## Why\n");
    EXPECT_EQ(GitHubClient::pullRequestTemplate(worktree.string()), "## What\n\n## Why\n");
}

// The first template found decides the outcome, even when it cannot be used. Falling through to a
// later one would hide the problem and return a text the repository did not put first.
TEST(GitHubRepositoriesTests, aFirstTemplateThatCannotBeReadSafelyGivesNone) {
    testing::TemporaryDirectory outside;
    writeFile(outside / "secret", "not for the agent's eyes");
    struct Case {
        std::string what;
        std::function<void(const std::string& worktree)> plant;
    };
    // Each entry plants one unusable template. The FIFO has no writer, so a plain blocking open
    // for reading would hang the test. The text case ends in the byte `\xe9`, which in UTF-8 must
    // be followed by further bytes and so cannot stand last.
    const std::vector<Case> cases{
        {"a folder",
         [](const std::string& w) {
             std::filesystem::create_directories(w + "/.github/PULL_REQUEST_TEMPLATE.md");
         }},
        {"a link to a file outside",
         [&](const std::string& w) {
             // The target is an ordinary readable file, so only the link itself can be the reason
             // for getting nothing.
             std::filesystem::create_symlink(outside / "secret", w + "/PULL_REQUEST_TEMPLATE.md");
         }},
        {"a linked folder",
         [&](const std::string& w) {
             // Here the template is a real file and the link is its parent folder, so checking
             // only the last part of the path would miss it.
             writeFile(outside / "PULL_REQUEST_TEMPLATE.md", "outside");
             std::filesystem::create_directory_symlink(outside.path(), w + "/.github");
         }},
        {"a FIFO, which is never waited on",
         [](const std::string& w) { ASSERT_EQ(mkfifo((w + "/PULL_REQUEST_TEMPLATE.md").c_str(), 0600), 0); }},
        {"text that is not UTF-8",
         [](const std::string& w) { writeFile(w + "/PULL_REQUEST_TEMPLATE.md", "caf\xe9"); }},
    };
    for (const auto& [what, plant] : cases) {
        // Each case needs its own worktree, since a template left by an earlier case could decide
        // the result of the next.
        testing::TemporaryDirectory worktree;
        plant(worktree.string());
        // A later template is not tried once an earlier one exists.
        std::filesystem::create_directories(worktree / "docs");
        writeFile(worktree / "docs/PULL_REQUEST_TEMPLATE.md", "later");
        EXPECT_EQ(GitHubClient::pullRequestTemplate(worktree.string()), std::nullopt) << what;
    }
}

TEST(GitHubRepositoriesTests, listsTheLoginAndItsOrganisations) {
    const Words login{"api", "user", "--cache", "1h", "--jq", ".login"};
    const Words organisations{"api",      "user/orgs?per_page=100", "--cache", "1h", "--paginate", "--jq",
                              ".[].login"};
    struct Case {
        std::string login;
        std::string organisations;
        Words owners;
    };
    // The login comes first and the organisations follow in gh's order. Blank lines are dropped,
    // so `acme\n\ngithub\n` adds two owners, and a blank login adds none instead of an empty name.
    const std::vector<Case> cases{
        {"octocat\n", "acme\n\ngithub\n", {"octocat", "acme", "github"}},
        {"octocat\n", "", {"octocat"}},
        {"\n", "acme\n", {"acme"}},
    };
    for (const auto& [loginOutput, organisationsOutput, owners] : cases) {
        GhStandIn standIn;
        standIn.answer(login, loginOutput);
        standIn.answer(organisations, organisationsOutput);
        EXPECT_EQ(standIn.client().organisations(), owners);
        // Order matters in this comparison: the login is asked for before the organisations.
        EXPECT_EQ(standIn.arguments(), (std::vector<Words>{login, organisations}));
    }

    // A failure of the second question throws, although the login is already known. A partial list
    // would look like an account without organisations.
    GhStandIn failing;
    failing.answer(login, "octocat\n");
    failing.answer(organisations, "", 1, "HTTP 401: Bad credentials");
    EXPECT_THROW(failing.client().organisations(), CommandError);
}

TEST(GitHubRepositoriesTests, listsAnOwnersRepositories) {
    GhStandIn standIn;
    const Words words{"repo",   "list",          "acme", "--limit",          "1000",
                      "--json", "nameWithOwner", "--jq", ".[].nameWithOwner"};
    standIn.answer(words, "acme/tool\nacme/site\n\n");

    EXPECT_EQ(standIn.client().repositories("acme"), (Words{"acme/tool", "acme/site"}));
    // An owner starting with a dash would reach gh as an option, so it is refused as input.
    EXPECT_THROW(standIn.client().repositories("--web"), GitHubInputError);
    EXPECT_THROW(standIn.client(false).repositories("acme"), OfflineError);
    // Only the first call appears, so both the refused owner and the offline client stopped before
    // running gh.
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{words}));
}

// A folder of repositories beside a stand-in for GitHub, and the client that clones into it.
struct ClientCloneRig {
    // Declaration order matters here: `parent` is built from `sandbox` and `github` from `gh`, and
    // members are initialised from top to bottom.
    testing::GitSandbox sandbox;
    GhStandIn gh;
    std::string parent = sandbox / "repositories";
    GitHubClient github = gh.client();

    ClientCloneRig() { std::filesystem::create_directories(parent); }
    // Reads the origin from the host's mirror, not from the checkout's own git settings. The
    // result is empty when no mirror is recorded for the checkout or the mirror has no origin.
    std::optional<std::string> recordedOrigin(const std::string& checkout) const {
        auto mirror = RepositoryMirror::of(github.gitClient(), checkout);
        return mirror ? mirror->remoteURL("origin") : std::nullopt;
    }
};

// The checkout is made by the git client from the host's mirror, whose origin is the address of the
// repository GitHub named; gh itself clones nothing and runs outside the workspace.
TEST(GitHubRepositoriesTests, clonesThroughTheHostsMirrorOntoTheDefaultBranch) {
    ClientCloneRig rig;
    auto bare = rig.sandbox.githubRepository("Acme/Tool.js", "trunk");
    // The question uses lower case and the answer GitHub's own spelling. The checks below expect
    // `Acme/Tool.js` in the origin and the full name, so the answer, not the input, must be what
    // gets recorded.
    rig.gh.answer(GhStandIn::cloneQuestion("acme/tool.js"), "Acme/Tool.js\n");

    rig.github.clone("acme/tool.js", rig.parent, "tool.js");

    auto checkout = rig.parent + "/tool.js";
    EXPECT_EQ(rig.recordedOrigin(checkout), "https://github.com/Acme/Tool.js.git");
    EXPECT_EQ(rig.github.fullName(checkout), "Acme/Tool.js");
    // `symbolic-ref` fails on a detached HEAD, so this proves that a real branch is checked out.
    // The name `trunk` also rules out a branch name that was merely assumed.
    EXPECT_EQ(rig.sandbox.git(checkout, {"symbolic-ref", "HEAD"}), "refs/heads/trunk\n");
    EXPECT_EQ(rig.sandbox.head(checkout), rig.sandbox.head(bare, "trunk"));
    // The upstream has to be set as well, or a plain pull in the checkout would not know what to
    // follow.
    EXPECT_EQ(rig.sandbox.git(checkout, {"rev-parse", "--abbrev-ref", "trunk@{upstream}"}), "origin/trunk\n");
    EXPECT_EQ(testing::readFile(checkout + "/README"), "hello\n");
    // Empty output means that index and files agree with the commit and nothing stray was left in
    // the checkout.
    EXPECT_EQ(rig.sandbox.git(checkout, {"status", "--porcelain"}), "");
    for (const auto& run : rig.gh.runs()) {
        EXPECT_EQ(run.directory, "/");
        EXPECT_NE(Words(run.arguments.begin(), run.arguments.begin() + 2), (Words{"repo", "clone"}));
    }
}

// The address is the one gh would clone from: ssh only when gh's settings say so.
TEST(GitHubRepositoriesTests, theCloneAddressFollowsGhsGitProtocol) {
    struct Case {
        std::string answer;
        int status;
        std::string url;
    };
    // Anything but a clear `ssh` ends in the https address, including a blank setting and a failed
    // `gh config get`.
    const std::vector<Case> cases{
        {"ssh\n", 0, "git@github.com:acme/tool.git"},
        {"https\n", 0, "https://github.com/acme/tool.git"},
        {"\n", 0, "https://github.com/acme/tool.git"},
        {"", 1, "https://github.com/acme/tool.git"},
    };
    for (const auto& c : cases) {
        GhStandIn gh;
        gh.answer({"config", "get", "git_protocol"}, c.answer, c.status);
        EXPECT_EQ(gh.client().cloneURL("acme/tool"), c.url) << c.answer;
    }
}

// Something at the checkout's path, a link above all, is not cloned into: nothing is written where
// it points, nothing recorded, nothing asked of GitHub.
TEST(GitHubRepositoriesTests, aLinkAtTheCheckoutIsRefusedAndNotWrittenThrough) {
    ClientCloneRig rig;
    // The repository exists and the question has an answer, so the link is the only thing that can
    // stop this clone.
    rig.sandbox.githubRepository("acme/tool");
    rig.gh.answer(GhStandIn::cloneQuestion("acme/tool"), "acme/tool\n");
    auto elsewhere = rig.sandbox / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, rig.parent + "/tool");

    // Caught by hand instead of with `EXPECT_THROW` because the message, which must name the full
    // path, is checked too.
    try {
        rig.github.clone("acme/tool", rig.parent, "tool");
        ADD_FAILURE() << "cloned through the link";
    } catch (const GitHubInputError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot clone into " + rig.parent + "/tool: something is already there.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_FALSE(RepositoryMirror::isRecorded(rig.github.mirrors, rig.parent + "/tool"));
    // The link's target is checked as well, since a record made after resolving the link would be
    // filed under that path.
    EXPECT_FALSE(RepositoryMirror::isRecorded(rig.github.mirrors, elsewhere));
    EXPECT_TRUE(rig.gh.runs().empty());
}

// A repository GitHub does not know leaves nothing behind; one whose history cannot be fetched leaves
// an empty checkout with no record, which is never taken for the repository.
TEST(GitHubRepositoriesTests, aFailedCloneRecordsNothing) {
    ClientCloneRig rig;
    rig.gh.answer(GhStandIn::cloneQuestion("acme/gone"), "", 1, "GraphQL: Could not resolve to a Repository");
    // GitHub knows this name, but the sandbox holds no repository for it, so the clone gets past
    // the question and fails in the fetch.
    rig.gh.answer(GhStandIn::cloneQuestion("acme/unreachable"), "acme/unreachable\n");
    rig.sandbox.githubRepository("acme/other"); // GitHub's addresses reach the stand-in

    try {
        rig.github.clone("acme/gone", rig.parent, "gone");
        ADD_FAILURE() << "cloned a repository GitHub does not know";
    } catch (const CommandError& error) {
        EXPECT_NE(error.errorDescription().find("Could not resolve to a Repository"), std::string::npos);
    }
    // The question comes before any folder is made, so an unknown repository leaves no checkout to
    // clear away.
    EXPECT_FALSE(std::filesystem::exists(rig.parent + "/gone"));

    EXPECT_THROW(rig.github.clone("acme/unreachable", rig.parent, "unreachable"), CommandError);
    EXPECT_FALSE(RepositoryMirror::isRecorded(rig.github.mirrors, rig.parent + "/unreachable"));
    // The folder may exist after the failed fetch, yet without a record it has no full name, so
    // later calls cannot mistake it for a finished clone.
    EXPECT_EQ(rig.github.fullName(rig.parent + "/unreachable"), std::nullopt);
}

TEST(GitHubRepositoriesTests, refusesNamesAndFoldersGhCouldMisreadBeforeRunning) {
    struct Case {
        std::string fullName;
        std::string folder;
    };
    // Each row breaks one side only: the bad names come with the folder `tool`, and the bad
    // folders with `acme/tool`. In the last row the explicit length 5 keeps the NUL byte inside
    // the string; without it the literal would end at `to`, a valid folder.
    const std::vector<Case> cases{
        {"--upstream-remote-name=x/y", "tool"},
        {"-acme/tool", "tool"},
        {"acme", "tool"},
        {"acme/", "tool"},
        {"/tool", "tool"},
        {"acme/tool/extra", "tool"},
        {"acme/to ol", "tool"},
        {"acme/tool;rm", "tool"},
        {"https://github.com/acme/tool", "tool"},
        {"acme/tool", ""},
        {"acme/tool", "."},
        {"acme/tool", ".."},
        {"acme/tool", "../elsewhere"},
        {"acme/tool", "/tmp/tool"},
        {"acme/tool", "--depth=1"},
        {"acme/tool", std::string("to\0ol", 5)},
    };
    GhStandIn standIn;
    for (const auto& [fullName, folder] : cases)
        EXPECT_THROW(standIn.client().clone(fullName, "/tmp", folder), GitHubInputError)
            << fullName << " " << folder;
    // No answers were prepared and no run was recorded, so every refusal came from the client's
    // own checks and not from gh failing.
    EXPECT_TRUE(standIn.runs().empty());
}

} // namespace
} // namespace corvanta
