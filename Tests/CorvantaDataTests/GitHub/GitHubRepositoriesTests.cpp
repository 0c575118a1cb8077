#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using testing::writeFile;
using Words = std::vector<std::string>;

const Words defaultBranchWords{
    "repo", "view", "--json", "defaultBranchRef", "--jq", ".defaultBranchRef.name"};

TEST(GitHubRepositoriesTests, readsTheDefaultBranch) {
    struct Case {
        std::string output;
        int status;
        std::optional<std::string> branch;
    };
    const std::vector<Case> cases{
        {"main\n", 0, "main"}, {"  trunk \r\n", 0, "trunk"}, {"\n", 0, std::nullopt},
        {"", 0, std::nullopt}, {"main\n", 1, std::nullopt},
    };
    testing::TemporaryDirectory repository;
    for (const auto& [output, status, branch] : cases) {
        GhStandIn standIn;
        auto mirror = standIn.record(repository.string());
        standIn.answer(defaultBranchWords, output, status);
        EXPECT_EQ(standIn.client().defaultBranch(repository.string()), branch) << output;
        ASSERT_EQ(standIn.runs().size(), 1u);
        EXPECT_EQ(standIn.runs()[0].directory, mirror);
        EXPECT_EQ(standIn.runs()[0].repository, "acme/tool");
    }
    GhStandIn offline;
    EXPECT_EQ(offline.client(false).defaultBranch(repository.string()), std::nullopt);
}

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
    writeFile(path(".github/PULL_REQUEST_TEMPLATE.md"), "## What\n\n## Why\n");
    EXPECT_EQ(GitHubClient::pullRequestTemplate(worktree.string()), "## What\n\n## Why\n");
}

TEST(GitHubRepositoriesTests, aFirstTemplateThatCannotBeReadSafelyGivesNone) {
    testing::TemporaryDirectory outside;
    writeFile(outside / "secret", "not for the agent's eyes");
    struct Case {
        std::string what;
        std::function<void(const std::string& worktree)> plant;
    };
    const std::vector<Case> cases{
        {"a folder",
         [](const std::string& w) {
             std::filesystem::create_directories(w + "/.github/PULL_REQUEST_TEMPLATE.md");
         }},
        {"a link to a file outside",
         [&](const std::string& w) {
             std::filesystem::create_symlink(outside / "secret", w + "/PULL_REQUEST_TEMPLATE.md");
         }},
        {"a linked folder",
         [&](const std::string& w) {
             writeFile(outside / "PULL_REQUEST_TEMPLATE.md", "outside");
             std::filesystem::create_directory_symlink(outside.path(), w + "/.github");
         }},
        {"a FIFO, which is never waited on",
         [](const std::string& w) { ASSERT_EQ(mkfifo((w + "/PULL_REQUEST_TEMPLATE.md").c_str(), 0600), 0); }},
        {"text that is not UTF-8",
         [](const std::string& w) { writeFile(w + "/PULL_REQUEST_TEMPLATE.md", "caf\xe9"); }},
    };
    for (const auto& [what, plant] : cases) {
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
        EXPECT_EQ(standIn.arguments(), (std::vector<Words>{login, organisations}));
    }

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
    EXPECT_THROW(standIn.client().repositories("--web"), GitHubInputError);
    EXPECT_THROW(standIn.client(false).repositories("acme"), OfflineError);
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{words}));
}

TEST(GitHubRepositoriesTests, clonesIntoTheParentFolder) {
    GhStandIn standIn;
    testing::TemporaryDirectory parent;
    auto checkout = parent.string() + "/tool.js";
    standIn.answer({"repo", "clone", "acme/tool.js", checkout}, "");

    standIn.client().clone("acme/tool.js", parent.string(), "tool.js");

    // gh runs in a neutral folder and is given the checkout's whole path.
    auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].directory, "/");
    EXPECT_EQ(runs[0].arguments, (Words{"repo", "clone", "acme/tool.js", checkout}));
}

TEST(GitHubRepositoriesTests, refusesNamesAndFoldersGhCouldMisreadBeforeRunning) {
    struct Case {
        std::string fullName;
        std::string folder;
    };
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
    EXPECT_TRUE(standIn.runs().empty());
}

} // namespace
} // namespace corvanta
