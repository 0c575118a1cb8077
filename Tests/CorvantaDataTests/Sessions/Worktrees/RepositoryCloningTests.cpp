/*
 * Checks how a GitHub repository becomes a local checkout, opened when it is already there or
 * cloned under a free name, and how owners and repositories are listed. Git works on real
 * repositories in a temporary folder, while gh gives prepared answers and has its runs recorded.
 * The recorded runs tell an opened checkout from a cloned one and show the directory gh was
 * started in. Tests of failures compare the error or the reason handed to the user.
 */
#include "CorvantaData/GitHub/GhVersionGate.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Sessions/Worktrees/RepositoryCloning.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using testing::SessionFixture;
using Words = std::vector<std::string>;

struct CloningRig {
    SessionFixture fixture;
    GhStandIn gh;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::string repositories = fixture.sandbox / "repositories";
    // Built from the members above it, so they must stay declared before it.
    RepositoryCloning cloning{fixture.git, gh.client(), fixture.paths, defaults};

    CloningRig() {
        std::filesystem::create_directories(repositories);
        // Set when the cloning object already exists; it shares these defaults, so it has to look
        // the folder up when it is called.
        defaults->set("repositoriesDirectory", repositories);
    }
    // A checkout in the repositories folder whose recorded origin is the GitHub repository `fullName`.
    void checkout(const std::string& folder, const std::string& fullName) const {
        // The name is relative to the sandbox, so the checkout lands in the same folder that the
        // defaults point to.
        auto repository = fixture.sandbox.makeRepository("repositories/" + folder);
        fixture.sandbox.git(repository.path,
                            {"remote", "add", "origin", "https://github.com/" + fullName + ".git"});
        // Comes after the remote was added, so that the origin is part of what is recorded.
        fixture.sandbox.record(repository.path);
    }
};

// The second name replaces slashes with dashes, so owner/app gives app, then owner-app. Without an
// owner both names are the same, and a slash at the end is ignored for the first name but becomes
// a dash in the second.
TEST(RepositoryCloningTests, checkoutNamesAreTheRepositoryNameThenOwnerAndName) {
    struct Case {
        std::string fullName;
        Words names;
    };
    for (const auto& c : std::vector<Case>{{"owner/app", {"app", "owner-app"}},
                                           {"app", {"app", "app"}},
                                           {"owner/app/", {"app", "owner-app-"}}})
        EXPECT_EQ(RepositoryCloning::checkoutNames(c.fullName), c.names) << c.fullName;
}

TEST(RepositoryCloningTests, anExistingCheckoutOfTheRepositoryIsOpenedWithoutCloning) {
    CloningRig rig;
    // The origin is spelled with capitals and asked for in lower case: the match ignores case, and
    // the result keeps the recorded spelling.
    rig.checkout("app", "Owner/App");

    EXPECT_EQ(rig.cloning.cloneRepository("owner/app"),
              (Repository{"app", rig.repositories + "/app", "Owner/App"}));
    EXPECT_TRUE(rig.gh.runs().empty());
}

TEST(RepositoryCloningTests, aNameTakenByAnotherRepositoryFallsBackToOwnerAndName) {
    CloningRig rig;
    // The folder app exists but its origin is someone else's, so the first name is passed over and
    // owner-app is cloned into.
    rig.checkout("app", "someone-else/app");
    auto bare = rig.fixture.sandbox.githubRepository("owner/app");
    rig.gh.answer(GhStandIn::cloneQuestion("owner/app"), "owner/app\n");

    EXPECT_EQ(rig.cloning.cloneRepository("owner/app"),
              (Repository{"owner-app", rig.repositories + "/owner-app", "owner/app"}));
    EXPECT_EQ(rig.fixture.sandbox.head(rig.repositories + "/owner-app"), rig.fixture.sandbox.head(bare));
    EXPECT_EQ(rig.fixture.git.fullName(Repository{"owner-app", rig.repositories + "/owner-app"}),
              "owner/app");
    EXPECT_EQ(rig.fixture.git.fullName(Repository{"app", rig.repositories + "/app"}), "someone-else/app");
    ASSERT_FALSE(rig.gh.runs().empty());
    EXPECT_EQ(rig.gh.runs()[0].arguments, GhStandIn::cloneQuestion("owner/app"));
    // Gh takes its context from the repository it is started in, so each run must start at the
    // root and not in a checkout.
    for (const auto& run : rig.gh.runs())
        EXPECT_EQ(run.directory, "/");
}

TEST(RepositoryCloningTests, aFreeNameIsClonedIntoAndAFailedCloneIsThrown) {
    CloningRig rig;
    rig.gh.answer(GhStandIn::cloneQuestion("owner/app"), "", 1, "GraphQL: Could not resolve to a Repository");
    EXPECT_THROW(rig.cloning.cloneRepository("owner/app"), CommandError);
    // A failed clone leaves no folder behind, so the name is still free for another try.
    EXPECT_FALSE(std::filesystem::exists(rig.repositories + "/app"));
    // The GitHub client refuses a name that is no repository's before anything runs.
    EXPECT_THROW(rig.cloning.cloneRepository("--upload-pack=x/app"), GitHubInputError);
    // The one run is the failed clone above; the refused name, which a command line could read as
    // an option, added none.
    EXPECT_EQ(rig.gh.runs().size(), 1u);
}

TEST(RepositoryCloningTests, whenEveryNameIsTakenTheErrorNamesTheRepository) {
    CloningRig rig;
    rig.checkout("app", "other/app");
    // A plain folder, a link (wherever it points) and a file all take the name.
    std::filesystem::create_directories(rig.repositories + "/owner-app");
    // The second rig holds a true checkout of owner/app, but under a name that is not tried. A
    // link to it from app does not count as that checkout and only takes the name.
    CloningRig linked;
    linked.checkout("elsewhere", "owner/app");
    std::filesystem::create_directory_symlink(linked.repositories + "/elsewhere",
                                              linked.repositories + "/app");
    testing::writeFile(linked.repositories + "/owner-app", "");

    for (auto* each : {&rig, &linked}) {
        try {
            each->cloning.cloneRepository("owner/app");
            ADD_FAILURE() << "opened a checkout of another repository";
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), "Every checkout name for owner/app is taken by another repository.");
        }
        // With both names taken, the call must give up before it asks gh anything.
        EXPECT_TRUE(each->gh.runs().empty());
    }
}

TEST(RepositoryCloningTests, ownersAndRepositoriesAreAskedOutsideTheWorkspace) {
    CloningRig rig;
    // Works because the folder is still empty. Listing must not need it, so gh cannot be started
    // from there.
    std::filesystem::remove(rig.repositories); // a new workspace: nothing cloned yet
    rig.gh.answer({"api", "user", "--cache", "1h", "--jq", ".login"}, "ann\n");
    rig.gh.answer({"api", "user/orgs?per_page=100", "--cache", "1h", "--paginate", "--jq", ".[].login"},
                  "acme\n");
    rig.gh.answer({"repo", "list", "acme", "*", "*", "*", "*", "*", "*"}, "acme/app\nacme/web\n");

    // The user's own login comes first, followed by the organisations; the empty second value
    // means that nothing failed.
    EXPECT_EQ(rig.cloning.organisations(), (OwnerListing{{"ann", "acme"}, std::nullopt}));
    EXPECT_EQ(rig.cloning.repositories("acme"), (OwnerListing{{"acme/app", "acme/web"}, std::nullopt}));
    ASSERT_FALSE(rig.gh.runs().empty());
    for (const auto& run : rig.gh.runs())
        EXPECT_EQ(run.directory, "/");
}

// A failed listing gives no names and a reason the user can act on.
TEST(RepositoryCloningTests, aFailedListingSaysWhy) {
    const std::vector<std::string> login{"api", "user", "--cache", "1h", "--jq", ".login"};
    struct Case {
        const char* name;
        std::string versionOutput; // gh's "--version" answer when the client asks through the gate
        int status;
        std::string error;
        bool online;
        std::string reason; // the start of the reason given
    };
    // Each row sets up one way to fail. A row with error text makes gh itself fail with that
    // status, the offline row fails on the network check, and the row with a version fails at the
    // gate, since 2.23.0 is below 2.48.
    const std::vector<Case> cases = {
        {"not signed in", "", 4,
         "To get started with GitHub CLI, please run:  gh auth login\nAlternatively, populate the GH_TOKEN "
         "environment variable with a GitHub API authentication token.\n",
         true, "gh is not signed in: run `gh auth login` in a terminal"},
        {"token no longer valid", "", 1, "HTTP 401: Bad credentials (https://api.github.com/user)\n", true,
         "gh is not signed in: run `gh auth login`"},
        {"gh cannot connect", "", 1,
         "error connecting to api.github.com\ncheck your internet connection or https://githubstatus.com\n",
         true, "GitHub cannot be reached: the machine is offline"},
        {"no network route", "", 0, "", false, "GitHub cannot be reached: the machine is offline"},
        {"gh too old", "gh version 2.23.0 (2023-02-27)\n", 0, "", true,
         "gh 2.23.0 is too old: Corvanta needs gh 2.48 or later."},
        {"gh not installed", "", 127, "/usr/bin/env: \u2018gh\u2019: No such file or directory\n", true,
         "gh is not installed: Corvanta needs gh 2.48 or later."},
        {"anything else", "", 1, "HTTP 403: API rate limit exceeded\n", true,
         "HTTP 403: API rate limit exceeded"},
    };
    for (const auto& c : cases) {
        // A new rig for each row keeps the answers prepared for one case out of the next.
        CloningRig rig;
        // Without error text no login answer is prepared, because those rows must fail before the
        // listing is asked for.
        if (!c.error.empty())
            rig.gh.answer(login, "", c.status, c.error);
        std::shared_ptr<ProcessRunner> runner = rig.gh.runner();
        if (!c.versionOutput.empty()) {
            rig.gh.answer({"--version"}, c.versionOutput);
            // The gate wraps the runner, so the client's commands pass through it and the version
            // answer can stop them.
            runner = std::make_shared<GhVersionGate>(runner);
        }
        // The rig's own cloning object has a fixed client, so each case builds another with its
        // runner and network state.
        RepositoryCloning cloning{rig.fixture.git, GitHubClient(runner, [&] { return c.online; }),
                                  rig.fixture.paths, rig.defaults};
        auto owners = cloning.organisations();
        EXPECT_TRUE(owners.names.empty()) << c.name;
        // Ends the test when no reason was given, since the next line reads the value.
        ASSERT_TRUE(owners.failure) << c.name;
        EXPECT_TRUE(owners.failure->starts_with(c.reason)) << c.name << ": " << *owners.failure;
        // The repository listing fails the same way (the gate and the network), or with gh's words.
        auto repositories = cloning.repositories("owner");
        EXPECT_TRUE(repositories.names.empty()) << c.name;
        // Only the presence of a reason is checked here, as its wording may differ from that of
        // the first listing.
        EXPECT_TRUE(repositories.failure) << c.name;
    }
}

} // namespace
} // namespace corvanta
