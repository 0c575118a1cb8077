/*
 * Checks how the client lists advisories, fetches one and writes a prompt from it, with gh's
 * answers prepared in advance. Each test records a repository first and only then makes its
 * client, because a client takes over the mirror settings as they stand when it is made. Prepared
 * answers match on exact arguments, so the requests are pinned along with the results. Listing
 * tolerates failures and returns what it could get, while fetching a single advisory throws.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::ghFixture;
using testing::GhStandIn;
using Words = std::vector<std::string>;

// The braces reach gh literally; gh fills in owner and repo itself, here from GH_REPO. Changing
// the state, the page size or their order in the query makes the prepared answers miss.
const Words triage{"api", "repos/{owner}/{repo}/security-advisories?state=triage&per_page=50"};
const Words draft{"api", "repos/{owner}/{repo}/security-advisories?state=draft&per_page=50"};

// The closing paragraph of every full prompt expected below. It is compared word for word, so a
// change to the client's wording has to be made here too.
const std::string instruction =
    "Commit your work. The advisory is unpublished and the branch, its commits and the pull request they "
    "open are "
    "public, so write the commit message as an ordinary improvement would be written: what changed, in plain "
    "terms, "
    "and never why. Nothing in the commit message, the pull request title or the pull request body may "
    "mention the "
    "advisory, its identifier, security, a vulnerability, an exploit or a fix. Do not push.";

TEST(GitHubAdvisoriesTests, listsTriageThenDraftAdvisories) {
    GhStandIn standIn;
    testing::TemporaryDirectory repository;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(repository.string());
    standIn.answer(triage, ghFixture("advisories-triage.json"));
    standIn.answer(draft, ghFixture("advisories-draft.json"));

    // The comparison is ordered: the single triage advisory comes first, then the two drafts, in
    // the order the two requests are made.
    EXPECT_EQ(standIn.client().securityAdvisories(repository.string()),
              (std::vector<SecurityAdvisorySummary>{
                  {"GHSA-4w2v-q235-vp99", "Prototype pollution in the merge helper"},
                  {"GHSA-jq35-85cj-fj4p", "Path traversal in the archive reader"},
                  {"GHSA-2c8v-3r6g-9mqx", "Unbounded read of request bodies"},
              }));
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{triage, draft}));
    EXPECT_EQ(standIn.runs()[0].directory, mirror);
    EXPECT_EQ(standIn.runs()[0].repository, "acme/tool");
}

// The two states fail independently: a triage answer that is refused or does not decode adds
// nothing, and the drafts are still listed.
TEST(GitHubAdvisoriesTests, aStateThatFailsOrDoesNotDecodeListsNothing) {
    struct Case {
        std::string what;
        std::string triageOutput;
        int triageStatus;
        std::size_t listed;
    };
    // Triage contributes nothing in any row, so 2 is the number of advisories in the draft
    // fixture, and 0 appears only where the drafts are empty as well.
    const std::vector<Case> cases{
        {"triage refused", "", 1, 2},
        {"both empty", "[]", 0, 0},
        {"an element without summary", R"([{"ghsa_id":"GHSA-4w2v-q235-vp99"}])", 0, 2},
        {"an object instead of a list", ghFixture("advisory-GHSA-4w2v-q235-vp99.json"), 0, 2},
    };
    for (const auto& [what, triageOutput, triageStatus, listed] : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(triage, triageOutput, triageStatus,
                       "HTTP 403: Resource not accessible by integration");
        standIn.answer(draft, what == "both empty" ? "[]" : ghFixture("advisories-draft.json"));
        EXPECT_EQ(standIn.client().securityAdvisories(repository).size(), listed) << what;
        // Two runs in every row show that a failed triage request does not keep the draft request
        // from being made.
        EXPECT_EQ(standIn.runs().size(), 2u) << what;
    }
    // Offline, the list is simply empty; asking for one advisory offline throws instead, as a
    // later test shows.
    GhStandIn offline;
    auto offlineRepository = offline.repository();
    EXPECT_TRUE(offline.client(false).securityAdvisories(offlineRepository).empty());
}

TEST(GitHubAdvisoriesTests, fetchesOneAdvisoryAndWritesItsPrompt) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"api", "repos/{owner}/{repo}/security-advisories/GHSA-4w2v-q235-vp99"},
                   ghFixture("advisory-GHSA-4w2v-q235-vp99.json"));

    auto advisory = standIn.client().securityAdvisory(repository, "GHSA-4w2v-q235-vp99");

    EXPECT_EQ(advisory.ghsaID, "GHSA-4w2v-q235-vp99");
    // The ecosystem and the package name are joined into one string, "npm lodash", followed by the
    // affected range, the patched version and the affected functions.
    EXPECT_EQ(advisory.vulnerabilities,
              (std::vector<AdvisoryVulnerability>{{"npm lodash", "< 4.17.21", "4.17.21", {"merge"}}}));
    // The second argument is the user's additional context. It is empty here, so no paragraph for
    // it stands between the facts and the closing instruction.
    EXPECT_EQ(
        GitHubClient::advisoryPrompt(advisory, ""),
        "Fix security advisory GHSA-4w2v-q235-vp99: Prototype pollution in the merge helper\n\n"
        "The merge helper copies keys such as __proto__ onto the target.\n\n"
        "Severity: high\n\n"
        "Affects: npm lodash, < 4.17.21, patched in 4.17.21, in merge\n\n"
        "Weaknesses: CWE-1321 Improperly Controlled Modification of Object Prototype Attributes ('Prototype "
        "Pollution')\n\n" +
            instruction);
}

// The identifier becomes part of the API path, so a value such as "../../../user" or one ending in
// "?x=1" could address another endpoint. The shape must therefore be checked before gh starts.
// "GHSA-4w2v-q235-vp9a" has the right length and is still refused, for its last letter.
TEST(GitHubAdvisoriesTests, refusesAnythingButAnAdvisoryIdentifierBeforeRunning) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    for (const std::string id :
         {"", "GHSA-4w2v-q235-vp9", "GHSA-4w2v-q235-vp999", "GHSA-4w2v-q235-vp9a", "GHSA-4w2v-q235-vp9/",
          "../../../user", "GHSA-4w2v-q235-vp99/../../x", "GHSA-4w2v-q235-vp99?x=1", "GHSB-4w2v-q235-vp99",
          "GHSA_4w2v_q235_vp99", "CVE-2024-12345", " GHSA-4w2v-q235-vp99"})
        EXPECT_THROW(standIn.client().securityAdvisory(repository, id), GitHubInputError) << id;
    EXPECT_TRUE(standIn.runs().empty());
    // Letter case does not matter, neither in the prefix nor in the groups.
    for (const std::string id : {"GHSA-4w2v-q235-vp99", "ghsa-4w2v-q235-vp99", "GHSA-4W2V-Q235-VP99"})
        EXPECT_TRUE(GitHubClient::isAdvisoryID(id)) << id;
}

TEST(GitHubAdvisoriesTests, passesFailuresOfOneAdvisoryOn) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"api", "repos/{owner}/{repo}/security-advisories/GHSA-jq35-85cj-fj4p"}, "", 1,
                   "HTTP 404: Not Found");
    // gh succeeds here, but the summary is a required field, so the failure is one of decoding and
    // not of the command.
    standIn.answer({"api", "repos/{owner}/{repo}/security-advisories/GHSA-2c8v-3r6g-9mqx"},
                   R"({"ghsa_id":"GHSA-2c8v-3r6g-9mqx","description":"no summary"})");
    EXPECT_THROW(standIn.client().securityAdvisory(repository, "GHSA-jq35-85cj-fj4p"), CommandError);
    EXPECT_THROW(standIn.client().securityAdvisory(repository, "GHSA-2c8v-3r6g-9mqx"), JsonError);
    EXPECT_THROW(standIn.client(false).securityAdvisory(repository, "GHSA-2c8v-3r6g-9mqx"), OfflineError);
}

TEST(GitHubAdvisoriesTests, promptsLeaveOutWhatIsEmpty) {
    SecurityAdvisoryDetail bare{"GHSA-jq35-85cj-fj4p", "Path traversal", "", "", {}, {}};
    EXPECT_EQ(GitHubClient::advisoryPrompt(bare, ""),
              "Fix security advisory GHSA-jq35-85cj-fj4p: Path traversal\n\n" + instruction);
    // The context is passed on untouched, with its leading spaces and its own line break. That
    // break plus the two that separate paragraphs give the three in the expected text.
    EXPECT_EQ(
        GitHubClient::advisoryPrompt(bare, "  only in v2 \n"),
        "Fix security advisory GHSA-jq35-85cj-fj4p: Path traversal\n\nAdditional context from the user:\n"
        "  only in v2 \n\n\n" +
            instruction);

    // The second vulnerability has no package, range or patched version and must leave no trace,
    // not even a separator.
    SecurityAdvisoryDetail detailed{"GHSA-jq35-85cj-fj4p",
                                    "Path traversal",
                                    "",
                                    "",
                                    {{"tar", "", "", {}}, {"", "", "", {}}},
                                    {{"CWE-22", "Path Traversal"}, {"CWE-23", "Relative Path Traversal"}}};
    EXPECT_EQ(detailed.facts(), (std::vector<std::string>{
                                    "Affects: tar", "Weaknesses: CWE-22 Path Traversal; CWE-23 Relative Path "
                                                    "Traversal"}));
    // A null ecosystem leaves the bare name without a leading space, and the absent range, patched
    // version and functions do not stop decoding.
    auto onlyName = securityAdvisoryDetailFromJson(Json::parse(
        R"({"ghsa_id":"g","summary":"s","vulnerabilities":[{"package":{"name":"left-pad","ecosystem":null}}]})"));
    EXPECT_EQ(onlyName.vulnerabilities.at(0).package, "left-pad");
}

} // namespace
} // namespace corvanta
