#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;

// Builds the exact words expected of the client. A fresh question leaves out `--cache 60s`, so gh
// cannot reply from an earlier answer.
Words permission(const std::string& login, bool fresh) {
    Words words{"api", "repos/{owner}/{repo}/collaborators/" + login + "/permission"};
    if (!fresh)
        words.insert(words.end(), {"--cache", "60s"});
    return words;
}

TEST(GitHubPermissionsTests, privateOnlyWhenGitHubSaysSo) {
    struct Case {
        std::string answer;
        int status;
        std::optional<bool> visibility;
    };
    // Only a JSON boolean from a run with status 0 gives a value. A missing field, the string
    // `yes` and a failed run all leave the visibility unknown.
    const std::vector<Case> cases{
        {R"({"private":true,"name":"tool"})", 0, true},  {R"({"private":false})", 0, false},
        {R"({"message":"Not Found"})", 1, std::nullopt}, {R"({"name":"tool"})", 0, std::nullopt},
        {R"({"private":"yes"})", 0, std::nullopt},
    };
    for (const auto& [answer, status, visibility] : cases) {
        for (bool fresh : {false, true}) {
            GhStandIn standIn;
            auto repository = standIn.repository();
            Words words{"api", "repos/{owner}/{repo}"};
            if (!fresh)
                words.insert(words.end(), {"--cache", "60s"});
            standIn.answer(words, answer, status);
            EXPECT_EQ(standIn.client().repositoryIsPrivate(repository, fresh), visibility) << answer;
            // Unknown collapses to false here: for `{"name":"tool"}` the optional is empty, and
            // comparing it with true gives false.
            EXPECT_EQ(standIn.client().isPrivate(repository, fresh), visibility == true) << answer;
            EXPECT_EQ(standIn.arguments().front(), words);
        }
    }
    // Being offline gives false instead of an error.
    EXPECT_FALSE(GhStandIn().client(false).isPrivate("/", false));
}

TEST(GitHubPermissionsTests, writersHaveAWritingRoleOrMayPush) {
    struct Case {
        std::string answer;
        bool writes;
    };
    // Either proof is enough: `maintain` writes although `push` is false, and `read` writes when
    // `push` is true. Without a role, though, even a true `push` is refused.
    const std::vector<Case> cases{
        {R"({"permission":"admin"})", true},
        {R"({"permission":"write","user":null})", true},
        {R"({"permission":"maintain","user":{"permissions":{"push":false}}})", true},
        {R"({"permission":"read","user":{"permissions":{"pull":true,"push":true}}})", true},
        {R"({"permission":"read","user":{"permissions":{"push":false}}})", false},
        {R"({"permission":"read","user":{"permissions":{"pull":true}}})", false},
        {R"({"permission":"read"})", false},
        {R"({"permission":"triage","user":{}})", false},
        {R"({"user":{"permissions":{"push":true}}})", false},                      // no role
        {R"({"permission":"read","user":{"permissions":{"push":"yes"}}})", false}, // unreadable
        {"", false},
    };
    for (const auto& [answer, writes] : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(permission("octo-cat", false), answer);
        EXPECT_EQ(standIn.client().hasWriteAccess("octo-cat", repository, false), writes) << answer;
    }

    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer(permission("ann", true), "", 1, "HTTP 404: ann is not a user\n");
    EXPECT_FALSE(standIn.client().hasWriteAccess("ann", repository, true));
    // Exactly one run without the cache words shows that a fresh check reaches gh uncached, and
    // that its 404 was taken as no access without a second try.
    EXPECT_EQ(standIn.arguments(), std::vector<Words>{permission("ann", true)});
    EXPECT_FALSE(standIn.client(false).hasWriteAccess("ann", repository, true));
}

TEST(GitHubPermissionsTests, asksOnlyAboutAPersonsLogin) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // The pattern has four words because a cached question ends in `--cache 60s`. It grants admin
    // to whichever login is asked about, so a false below can only come from the client refusing
    // the login itself.
    standIn.answer({"api", "*", "*", "*"}, R"({"permission":"admin"})");
    for (std::string login : {"octocat", "Octo-Cat-42", "Ünïcödé", "名前"})
        EXPECT_TRUE(standIn.client().hasWriteAccess(login, repository, false)) << login;
    auto asked = standIn.runs().size();
    for (std::string login :
         {"", "octo cat", "octo_cat", "copilot[bot]", "../../user", "a/b", "a?b", "a%2Fb", "a\nb"})
        EXPECT_FALSE(standIn.client().hasWriteAccess(login, repository, false)) << login;
    // An unchanged count shows that none of the refused logins, such as `../../user` or `a?b`,
    // became part of an API path.
    EXPECT_EQ(standIn.runs().size(), asked);
}

} // namespace
} // namespace corvanta
