#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/Worktrees/RepositoryCloning.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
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
    RepositoryCloning cloning{fixture.git, gh.client(), fixture.paths, defaults};

    CloningRig() {
        std::filesystem::create_directories(repositories);
        defaults->set("repositoriesDirectory", repositories);
    }
    // A checkout in the repositories folder whose origin is the GitHub repository `fullName`.
    void checkout(const std::string& folder, const std::string& fullName) const {
        auto repository = fixture.sandbox.makeRepository("repositories/" + folder);
        fixture.sandbox.git(repository.path,
                            {"remote", "add", "origin", "https://github.com/" + fullName + ".git"});
    }
};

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
    rig.checkout("app", "Owner/App");

    EXPECT_EQ(rig.cloning.cloneRepository("owner/app"),
              (Repository{"app", rig.repositories + "/app", "Owner/App"}));
    EXPECT_TRUE(rig.gh.runs().empty());
}

TEST(RepositoryCloningTests, aNameTakenByAnotherRepositoryFallsBackToOwnerAndName) {
    CloningRig rig;
    rig.checkout("app", "someone-else/app");
    rig.gh.answer({"repo", "clone", "owner/app", "owner-app"}, "");

    EXPECT_EQ(rig.cloning.cloneRepository("owner/app"),
              (Repository{"owner-app", rig.repositories + "/owner-app", "owner/app"}));
    ASSERT_EQ(rig.gh.runs().size(), 1u);
    EXPECT_EQ(rig.gh.runs()[0].directory, rig.repositories);
    EXPECT_EQ(rig.gh.runs()[0].arguments, (Words{"repo", "clone", "owner/app", "owner-app"}));
}

TEST(RepositoryCloningTests, aFreeNameIsClonedIntoAndAFailedCloneIsThrown) {
    CloningRig rig;
    rig.gh.answer({"repo", "clone", "owner/app", "app"}, "", 1, "GraphQL: Could not resolve to a Repository");
    EXPECT_THROW(rig.cloning.cloneRepository("owner/app"), CommandError);
    // The GitHub client refuses a name that is no repository's before anything runs.
    EXPECT_THROW(rig.cloning.cloneRepository("--upload-pack=x/app"), GitHubInputError);
    EXPECT_EQ(rig.gh.runs().size(), 1u);
}

TEST(RepositoryCloningTests, whenEveryNameIsTakenTheErrorNamesTheRepository) {
    CloningRig rig;
    rig.checkout("app", "other/app");
    // A plain folder, a link (wherever it points) and a file all take the name.
    std::filesystem::create_directories(rig.repositories + "/owner-app");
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
        EXPECT_TRUE(each->gh.runs().empty());
    }
}

TEST(RepositoryCloningTests, ownersAndRepositoriesAreAskedInTheRepositoriesFolder) {
    CloningRig rig;
    rig.gh.answer({"api", "user", "--cache", "1h", "--jq", ".login"}, "ann\n");
    rig.gh.answer({"api", "user/orgs?per_page=100", "--cache", "1h", "--paginate", "--jq", ".[].login"},
                  "acme\n");
    rig.gh.answer({"repo", "list", "acme", "*", "*", "*", "*", "*", "*"}, "acme/app\nacme/web\n");

    EXPECT_EQ(rig.cloning.organisations(), (Words{"ann", "acme"}));
    EXPECT_EQ(rig.cloning.repositories("acme"), (Words{"acme/app", "acme/web"}));
    for (const auto& run : rig.gh.runs())
        EXPECT_EQ(run.directory, rig.repositories);
}

TEST(RepositoryCloningTests, ownerAndRepositoryListsAreEmptyWhenGitHubFails) {
    CloningRig rig; // the stand-in fails every run it has no answer for
    EXPECT_TRUE(rig.cloning.organisations().empty());
    EXPECT_TRUE(rig.cloning.repositories("owner").empty());
    RepositoryCloning offline{rig.fixture.git, rig.gh.client(false), rig.fixture.paths, rig.defaults};
    EXPECT_TRUE(offline.organisations().empty());
    EXPECT_TRUE(offline.repositories("owner").empty());
}

} // namespace
} // namespace corvanta
