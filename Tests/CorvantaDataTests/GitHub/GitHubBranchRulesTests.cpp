/*
 * Checks how classic protection and rulesets are merged into one BranchRules, first from plain
 * JSON texts and then through two gh reads. The branch read goes first and the rulesets read
 * follows only if it succeeded; a failure of either gives nullopt, not a partial result. Bad JSON
 * behaves differently from a failed read: it yields empty rules. Branch names are checked before
 * gh is asked and percent-encoded before they enter a path.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubNames.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;
using Rules = GitHubClient::BranchRules;

// The jq fallback turns a missing or null contexts list into [], so a branch without required
// checks still gives an array to parse.
const std::string query = "{protected, required: (.protection.required_status_checks.contexts // [])}";

// The path goes in as it is, so callers pass a name that is already encoded, such as
// "fix/a%23b%25c".
Words branchWords(const std::string& path) {
    return {"api", "repos/{owner}/{repo}/branches/" + path, "--jq", query};
}

Words rulesWords(const std::string& path) {
    return {"api", "repos/{owner}/{repo}/rules/branches/" + path};
}

TEST(GitHubBranchRulesTests, readsProtectionAndRulesets) {
    struct Case {
        std::string name;
        std::string branch;
        std::string rules;
        Rules expected;
        bool takesPushes;
    };
    // Expected rules list the protected flag, the rule types and the required checks. "build",
    // named by both sources, is kept once, and the list under the deletion rule is ignored because
    // its type is not required_status_checks. An object without a context is skipped, but a member
    // of the wrong type voids its whole list: ["a",1] gives no checks, and the "b" beside
    // {"context":"a"} drops "a" as well. The rule type itself still counts then, so pushes stay
    // refused.
    const std::vector<Case> cases{
        {"nothing enforced", R"({"protected":false,"required":[]})", "[]", Rules{}, true},
        {"a pull-request rule", R"({"protected":false,"required":[]})", R"([{"type":"pull_request"}])",
         Rules{false, {"pull_request"}, {}}, false},
        {"a deletion rule", R"({"protected":false,"required":[]})",
         R"([{"type":"deletion"},{"ruleset_id":4}])", Rules{false, {"deletion"}, {}}, true},
        {"checks from both, once each", R"({"protected":false,"required":["build"]})",
         R"([{"type":"required_status_checks","parameters":{"required_status_checks":[
             {"context":"build"},{"context":"test","integration_id":15368},{"integration_id":1}]}},
             {"type":"required_status_checks","parameters":{"required_status_checks":[{"context":"lint"}]}},
             {"type":"deletion","parameters":{"required_status_checks":[{"context":"ignored"}]}}])",
         Rules{false, {"required_status_checks", "deletion"}, {"build", "test", "lint"}}, false},
        {"classic protection", R"({"protected":true,"required":["ci/test"]})", "[]",
         Rules{true, {}, {"ci/test"}}, false},
        {"answers that read only in part", R"({"protected":"yes","required":["a",1]})",
         R"({"message":"Not a list"})", Rules{}, true},
        {"checks of a rule that are not objects", "[]",
         R"([{"type":"required_status_checks","parameters":{"required_status_checks":[{"context":"a"},"b"]}},
             {"type":"required_status_checks","parameters":[]}])",
         Rules{false, {"required_status_checks"}, {}}, false},
        {"unreadable text", "<html>", "<html>", Rules{}, true},
    };
    for (const auto& test : cases) {
        auto rules = GitHubClient::branchRulesFromJSON(test.branch, test.rules);
        EXPECT_EQ(rules, test.expected) << test.name;
        EXPECT_EQ(rules.takesPushes(), test.takesPushes) << test.name;
    }
    // These are the two types that refused pushes in the cases above; deletion is absent, which is
    // why a branch with only that rule still takes them.
    EXPECT_EQ(GitHubClient::pushRefusingRules(),
              (std::set<std::string, std::less<>>{"pull_request", "required_status_checks"}));
}

TEST(GitHubBranchRulesTests, carriesTheBranchNameAsDataInBothPaths) {
    // Slashes stay because they separate the parts of a branch name in the path. A bare # would
    // start a fragment and cut the path short, and a bare % could be read as the start of an
    // escape, so they become %23 and %25.
    EXPECT_EQ(githubnames::pathEncoded("feature/a#b%c&d+e;f g~h_i.j-k"),
              "feature/a%23b%25c%26d%2Be%3Bf%20g~h_i.j-k");
    // Encoding works on UTF-8 bytes: ü is the two bytes C3 BC and so gives two escapes.
    EXPECT_EQ(githubnames::pathEncoded("ü?="), "%C3%BC%3F%3D");

    GhStandIn standIn;
    auto repository = standIn.repository();
    // Both answers are registered under the encoded path, so the plain name passed below has to be
    // encoded the same way for both reads.
    standIn.answer(branchWords("fix/a%23b%25c"), R"({"protected":true,"required":["build"]})");
    standIn.answer(rulesWords("fix/a%23b%25c"),
                   R"([{"type":"required_status_checks","ruleset_id":2,"parameters":{
                       "strict_required_status_checks_policy":true,
                       "required_status_checks":[{"context":"test"},{"context":"build"}]}}])");
    EXPECT_EQ(standIn.client().branchRules(repository, "fix/a#b%c"),
              (Rules{true, {"required_status_checks"}, {"build", "test"}}));
    EXPECT_EQ(standIn.arguments(),
              (std::vector<Words>{branchWords("fix/a%23b%25c"), rulesWords("fix/a%23b%25c")}));

    // A name git would not take as a branch has no rules, and nothing is asked.
    GhStandIn idle;
    auto idleRepository = idle.repository();
    // Had "../../../user" been put into the path, it could climb out of the branches endpoint. The
    // rest break git's naming rules through an empty name, a double dot, a leading dash, a space
    // or a newline, or use the reserved name HEAD.
    for (std::string branch : {"", "../../../user", "a..b", "-x", "a b", "a\nb", "HEAD"})
        EXPECT_EQ(idle.client().branchRules(idleRepository, branch), std::nullopt) << branch;
    EXPECT_TRUE(idle.runs().empty());
}

TEST(GitHubBranchRulesTests, eitherFailedReadMeansNoAnswer) {
    GhStandIn unknownBranch;
    auto unknownRepository = unknownBranch.repository();
    // gh prints the error body to standard output as well. The exit status has to win, or this
    // JSON would parse as a branch with no rules, which takes pushes.
    unknownBranch.answer(branchWords("main"), R"({"message":"Branch not found"})", 1, "HTTP 404\n");
    EXPECT_EQ(unknownBranch.client().branchRules(unknownRepository, "main"), std::nullopt);
    EXPECT_EQ(unknownBranch.arguments(), std::vector<Words>{branchWords("main")}); // rules not asked

    GhStandIn failedRules;
    auto failedRepository = failedRules.repository();
    failedRules.answer(branchWords("main"), R"({"protected":false,"required":[]})");
    // The branch read succeeded here, yet its result is dropped: reporting "nothing enforced"
    // without the rulesets could be false.
    failedRules.answer(rulesWords("main"), "", 1, "HTTP 403\n");
    EXPECT_EQ(failedRules.client().branchRules(failedRepository, "main"), std::nullopt);
    // Being offline gives the same nullopt as a failed read, not an OfflineError.
    EXPECT_EQ(failedRules.client(false).branchRules(failedRepository, "main"), std::nullopt);
}

} // namespace
} // namespace corvanta
