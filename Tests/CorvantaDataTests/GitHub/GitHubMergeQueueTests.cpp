/*
 * Checks how GitHubClient reads merge queues over GraphQL and takes a pull request out of one. A
 * single request covers several repositories, each under an alias made from its position, and the
 * answer is mapped back from alias to repository path. Repositories whose recorded origin names
 * nothing on GitHub are left out before anything runs. Reading a queue turns failures into empty
 * or false results, while dequeuing throws.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;
using Numbers = std::set<std::int64_t>;
using Queues = std::map<std::string, Numbers>;

// The owner and name are passed as variables beside the query, so this text is the same for each
// repository.
const std::string capabilityQuery =
    "query($owner: String!, $name: String!) { repository(owner: $owner, name: $name) { mergeQueue { id } } }";
// The part repeated for each alias in the combined query; it asks for the first 100 entries of a
// queue.
const std::string entries = "{ mergeQueue { entries(first: 100) { nodes { pullRequest { number } } } } }";

// Repositories in a sandbox, each with the origin given (none for "") as the user recorded it.
struct Repositories {
    testing::GitSandbox sandbox;
    // An empty origin adds no remote and records nothing, which gives a repository that the queue
    // calls have to skip. The sandbox owns the folders, so the returned path is valid only while
    // this object lives.
    std::string make(const std::string& name, const std::string& origin) {
        auto repository = sandbox.makeRepository(name);
        if (!origin.empty()) {
            sandbox.git(repository.path, {"remote", "add", "origin", origin});
            sandbox.record(repository.path);
        }
        return repository.path;
    }
};

TEST(GitHubMergeQueueTests, asksForEveryQueueInOneRequest) {
    Repositories repositories;
    auto local = repositories.make("local", "");
    auto tool = repositories.make("tool", "https://github.com/acme/tool.git");
    // A name that would change the query's text if it were written into it.
    auto steering = repositories.make(
        "steering", R"(https://github.com/acme/x\"){ viewer { login } } y: repository(name:\"z.git)");
    auto app = repositories.make("app", "git@github.com:octo/app.git");
    GhStandIn standIn;
    // An alias is "r" and the index in the list passed in: local is 0, tool 1, steering 2 and app
    // 3. The two that are skipped leave gaps, so only r1 and r3 appear.
    const std::string query = "query=query { r1: repository(owner: \"acme\", name: \"tool\") " + entries +
                              " r3: repository(owner: \"octo\", name: \"app\") " + entries + " }";
    // A null repository still counts as asked, and a null pullRequest among the nodes is passed
    // over, which leaves 7 and 9 for app.
    standIn.answer({"api", "graphql", "-f", query},
                   R"({"data":{"r1":null,"r3":{"mergeQueue":{"entries":{"nodes":[
                       {"pullRequest":{"number":7}},{"pullRequest":null},{"pullRequest":{"number":9}}]}}}}})");

    // Not GitHub's letters: the origin names no repository there, and is asked nothing.
    EXPECT_FALSE(standIn.client().fullName(steering));
    auto queues = standIn.client().queuedNumbers({local, tool, steering, app});

    // Local and steering have no key at all, whereas tool has one with an empty set: not asked
    // differs from nothing queued.
    EXPECT_EQ(queues, (Queues{{tool, {}}, {app, {7, 9}}}));
    auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The one request runs in the mirror of tool, the first repository that could be asked.
    EXPECT_EQ(runs[0].directory,
              std::filesystem::canonical(RepositoryMirror::pathFor(MirrorSettings{}, tool)).string());
    EXPECT_EQ(runs[0].arguments, (Words{"api", "graphql", "-f", query}));

    // A failed request leaves every repository asked with an empty queue.
    GhStandIn failing;
    failing.answer({"api", "graphql", "-f", "*"}, "", 1, "HTTP 502\n");
    EXPECT_EQ(failing.client().queuedNumbers({local, tool, app}), (Queues{{tool, {}}, {app, {}}}));
    EXPECT_EQ(failing.client(false).queuedNumbers({tool}), (Queues{{tool, {}}}));

    // Nobody to ask: nothing runs.
    GhStandIn idle;
    EXPECT_TRUE(idle.client().queuedNumbers({}).empty());
    EXPECT_TRUE(idle.client().queuedNumbers({local, steering}).empty());
    EXPECT_TRUE(idle.runs().empty());
}

// Missing or null levels down to the pullRequest give an empty set, and errors beside usable data
// are ignored. But a pullRequest without a number, entries without nodes or a null node voids the
// whole answer, including aliases that were fine, such as r1 in the sixth case.
TEST(GitHubMergeQueueTests, readsNumbersByAlias) {
    struct Case {
        std::string answer;
        Queues queues;
    };
    const std::vector<Case> cases{
        {R"({"data":{"r0":{"mergeQueue":null},"r1":{},"r2":{"mergeQueue":{}},"r3":{"mergeQueue":{"entries":{"nodes":[{}]}}}},
            "errors":[{"message":"partial"}]})",
         {{"r0", {}}, {"r1", {}}, {"r2", {}}, {"r3", {}}}},
        {R"({"data":{"r0":{"mergeQueue":{"entries":{"nodes":[{"pullRequest":{"number":3}}]}}}}})",
         {{"r0", {3}}}},
        {R"({"errors":[]})", {}},
        {R"({"data":null})", {}},
        {"not json", {}},
        {R"({"data":{"r0":{"mergeQueue":{"entries":{"nodes":[{"pullRequest":{}}]}}},"r1":null}})", {}},
        {R"({"data":{"r0":{"mergeQueue":{"entries":{}}}}})", {}},
        {R"({"data":{"r0":{"mergeQueue":{"entries":{"nodes":[null]}}}}})", {}},
    };
    for (const auto& [answer, queues] : cases)
        EXPECT_EQ(GitHubClient::queuedNumbersFromAliasedJSON(answer), queues) << answer;
}

// The check asks gh to keep its answer for 24 hours. Only a mergeQueue object means yes; null, a
// failed run, a missing GitHub origin or no network all mean no.
TEST(GitHubMergeQueueTests, tellsAQueueFromGhsDayLongCache) {
    Repositories repositories;
    auto tool = repositories.make("tool", "https://github.com/acme/tool.git");
    auto local = repositories.make("local", "");
    const Words words{"api", "graphql",    "--cache", "24h",      "-f", "query=" + capabilityQuery,
                      "-f",  "owner=acme", "-f",      "name=tool"};
    struct Case {
        std::string answer;
        int status;
        bool queue;
    };
    const std::vector<Case> cases{
        {R"({"data":{"repository":{"mergeQueue":{"id":"MQ_1"}}}})", 0, true},
        {R"({"data":{"repository":{"mergeQueue":null}}})", 0, false},
        {R"({"errors":[{"message":"Could not resolve to a Repository"}]})", 1, false},
    };
    for (const auto& [answer, status, queue] : cases) {
        GhStandIn standIn;
        standIn.answer(words, answer, status);
        EXPECT_EQ(standIn.client().hasMergeQueue(tool), queue) << answer;
        // One run with exactly these words, so the cache flag is part of what is checked.
        EXPECT_EQ(standIn.arguments(), std::vector<Words>{words});
    }

    GhStandIn standIn;
    EXPECT_FALSE(standIn.client().hasMergeQueue(local));
    EXPECT_FALSE(standIn.client(false).hasMergeQueue(tool));
    EXPECT_TRUE(standIn.runs().empty());

    // The GraphQL call hands on a failed run's answer; without the cache it asks anew.
    standIn.answer({"api", "graphql", "-f", "query=q", "-f", "owner=acme", "-f", "name=tool"}, "partial", 1);
    // The nullopt in third place leaves out the --cache words. The output is returned although the
    // run exited with 1, so the caller has to be ready for a partial answer.
    EXPECT_EQ(standIn.client().graphQL("q", tool, std::nullopt), "partial");
    // Without a GitHub name there is nothing to fill in as owner and name, so the result is
    // nullopt.
    EXPECT_EQ(standIn.client().graphQL("q", local, std::nullopt), std::nullopt);
}

// Dequeuing takes two runs: the first turns the number into the node ID, the second sends the
// mutation with that ID as a variable.
TEST(GitHubMergeQueueTests, dequeuesByThePullRequestsNodeID) {
    const Words view{"pr", "view", "12", "--json", "id", "--jq", ".id"};
    const Words mutation{
        "api", "graphql",
        "-f",  "query=mutation($id: ID!) { dequeuePullRequest(input: { id: $id }) { clientMutationId } }",
        "-f",  "id=PR_kwDO"};
    GhStandIn standIn;
    auto repository = standIn.repository();
    // The spaces and the line break around the ID must be trimmed, or the second run would not
    // match the scripted mutation.
    standIn.answer(view, "  PR_kwDO\n");
    standIn.answer(mutation, "{}");
    standIn.client().dequeue(repository, 12);
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{view, mutation}));

    GhStandIn failing;
    auto failingRepository = failing.repository();
    failing.answer(view, "", 1, "no pull requests found for branch\n");
    EXPECT_THROW(failing.client().dequeue(failingRepository, 12), CommandError);
    // A failed lookup ends the call; no mutation is sent without an ID.
    EXPECT_EQ(failing.runs().size(), 1u);
    EXPECT_THROW(failing.client(false).dequeue(failingRepository, 12), OfflineError);
}

} // namespace
} // namespace corvanta
