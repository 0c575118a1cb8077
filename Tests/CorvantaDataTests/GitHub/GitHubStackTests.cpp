#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;
using Numbers = std::vector<std::int64_t>;

// Word order counts in the comparisons: a lookup carries these at its end, a post carries them
// before its path.
const Words headers{"--header", "Accept: application/vnd.github+json", "--header",
                    "X-GitHub-Api-Version: 2026-03-10"};

// The braces reach `gh` as written; `gh api` fills in owner and repo from the repository it runs
// in.
Words lookup(std::int64_t number) {
    Words words{"api", "repos/{owner}/{repo}/stacks?pull_request=" + std::to_string(number)};
    words.insert(words.end(), headers.begin(), headers.end());
    return words;
}

// A post is 8 words plus 2 for each number, so adding {4, 5} makes 12 words.
Words post(const std::string& path, const Numbers& numbers) {
    Words words{"api", "--method", "POST"};
    words.insert(words.end(), headers.begin(), headers.end());
    words.push_back(path);
    for (auto number : numbers)
        words.insert(words.end(), {"--field", "pull_requests[]=" + std::to_string(number)});
    return words;
}

std::string stack(std::int64_t number, bool open, const Numbers& members) {
    std::string text = R"({"number":)" + std::to_string(number) + R"(,"open":)" + (open ? "true" : "false") +
                       R"(,"pull_requests":[)";
    for (std::size_t index = 0; index < members.size(); ++index)
        text += (index ? "," : "") + std::string(R"({"number":)") + std::to_string(members[index]) + "}";
    return text + "]}";
}

// The stand-in answers each lookup from `stacks` (stack number → members), "[]" for pull requests
// in none.
void answerLookups(GhStandIn& standIn, const std::map<std::int64_t, Numbers>& stacks, bool open = true) {
    // 1 to 9 covers the numbers used with this helper; a case with a higher number needs a wider
    // range.
    for (std::int64_t number = 1; number <= 9; ++number) {
        std::string answer = "[";
        for (const auto& [id, members] : stacks) {
            // The answer names the whole stack, not just the number asked for. With 70 holding {1,
            // 2}, the lookup of 1 also reveals 2, which is why the expected runs skip the lookup
            // of 2.
            if (std::find(members.begin(), members.end(), number) != members.end())
                answer += (answer.size() > 1 ? "," : "") + stack(id, open, members);
        }
        standIn.answer(lookup(number), answer + "]");
    }
    // One pattern per post length: 10, 12 and 14 words for one, two and three pull requests. A
    // case that posts four would need another pattern.
    standIn.answer({"api", "--method", "POST", "*", "*", "*", "*", "*", "*", "*"}, "{}");
    standIn.answer({"api", "--method", "POST", "*", "*", "*", "*", "*", "*", "*", "*", "*"}, "{}");
    standIn.answer({"api", "--method", "POST", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*"}, "{}");
}

TEST(GitHubStackTests, linksPullRequestsIntoANewOrTheExistingStack) {
    struct Case {
        std::string name;
        std::map<std::int64_t, Numbers> existing;
        Numbers list;
        std::vector<Words> runs;
    };
    // Runs are listed in full, so an extra lookup fails a case too. For the list {2, 3, 4, 5} and
    // stack 70 with {1, 2, 3}, the lookup of 2 already shows 3, so 4 and 5 are asked for next and
    // then added to 70. Lists shorter than two run nothing.
    const std::vector<Case> cases{
        {"nothing to link", {}, {}, {}},
        {"one pull request", {}, {4}, {}},
        {"a new stack",
         {},
         {3, 1, 2},
         {lookup(3), lookup(1), lookup(2), post("repos/{owner}/{repo}/stacks", {3, 1, 2})}},
        {"on top of an existing stack",
         {{70, {1, 2}}},
         {1, 2, 3},
         {lookup(1), lookup(3), post("repos/{owner}/{repo}/stacks/70/add", {3})}},
        {"members below may be left out",
         {{70, {1, 2, 3}}},
         {2, 3, 4, 5},
         {lookup(2), lookup(4), lookup(5), post("repos/{owner}/{repo}/stacks/70/add", {4, 5})}},
        {"already linked", {{70, {1, 2}}}, {1, 2}, {lookup(1)}},
    };
    for (const auto& test : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        answerLookups(standIn, test.existing);
        standIn.client().linkStack(repository, test.list);
        EXPECT_EQ(standIn.arguments(), test.runs) << test.name;
    }

    // Closed stacks do not count.
    GhStandIn closed;
    auto closedRepository = closed.repository();
    answerLookups(closed, {{70, {1, 2}}}, false);
    closed.client().linkStack(closedRepository, {1, 2});
    // Just the last run is compared: it has to create a new stack instead of adding to 70.
    EXPECT_EQ(closed.arguments().back(), post("repos/{owner}/{repo}/stacks", {1, 2}));
}

TEST(GitHubStackTests, refusesBeforeWritingAnything) {
    const std::string order = "The pull request order differs from the existing GitHub stack.";
    const std::string top = "New pull requests must follow the top of the existing GitHub stack.";
    struct Case {
        std::map<std::int64_t, Numbers> existing;
        Numbers list;
        std::string message;
        std::vector<Words> runs;
    };
    // A repeated number is refused before the first lookup. The list {1, 2, 4} fails against {1,
    // 2, 3} because 4 would follow 2 while 3 is the top. Two different stacks show up only once
    // both numbers have been looked up.
    const std::vector<Case> cases{
        {{}, {5, 5}, "A pull request cannot appear twice in a stack.", {}},
        {{{70, {1, 2}}}, {2, 1, 3}, order, {lookup(2), lookup(3)}},
        {{{70, {1, 2, 3}}}, {1, 2, 4}, top, {lookup(1), lookup(4)}},
        {{{70, {1, 2}}}, {3, 1, 2}, top, {lookup(3), lookup(1)}},
        {{{70, {1, 2}}}, {1, 3, 2}, top, {lookup(1), lookup(3)}},
        {{{70, {1}}, {71, {2}}},
         {1, 2},
         "These pull requests belong to different GitHub stacks.",
         {lookup(1), lookup(2)}},
    };
    for (const auto& test : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        answerLookups(standIn, test.existing);
        try {
            standIn.client().linkStack(repository, test.list);
            // Does not leave the test, so the runs are still compared and the remaining cases
            // still get their turn.
            ADD_FAILURE() << "expected a refusal: " << test.message;
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), test.message);
        }
        EXPECT_EQ(standIn.arguments(), test.runs) << test.message;
    }
}

TEST(GitHubStackTests, anEmptyExistingStackTakesNoNewPullRequests) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // Written by hand because `answerLookups` lists a stack only under its members, and this one
    // has none. Since the answer does not mention 2, both numbers are looked up.
    standIn.answer(lookup(1), "[" + stack(70, true, {}) + "]");
    standIn.answer(lookup(2), "[]");
    try {
        standIn.client().linkStack(repository, {1, 2});
        FAIL() << "expected a refusal";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "New pull requests must follow the top of the existing GitHub stack.");
    }
    EXPECT_EQ(standIn.runs().size(), 2u);
}

TEST(GitHubStackTests, lookupFailuresAndUnreadableAnswersPassThrough) {
    GhStandIn failing;
    auto repository = failing.repository();
    failing.answer(lookup(1), "", 1, "HTTP 404: Not Found\n");
    EXPECT_THROW(failing.client().linkStack(repository, {1, 2}), CommandError);
    EXPECT_THROW(failing.client(false).linkStack(repository, {1, 2}), OfflineError);

    // An object in place of the list, a stack without its members, and `open` as text. The first
    // lookup already fails, so 2 is not asked for.
    for (std::string answer :
         {"{}", R"([{"number":1,"open":true}])", R"([{"number":1,"open":"yes","pull_requests":[]}])"}) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(lookup(1), answer);
        EXPECT_THROW(standIn.client().linkStack(repository, {1, 2}), JsonError) << answer;
        EXPECT_EQ(standIn.runs().size(), 1u);
    }
}

} // namespace
} // namespace corvanta
