/*
 * Asks GitHub's GraphQL API through gh about merge queues, and takes pull requests out of them. A
 * question about one repository sends owner and name as query variables, while the read for many
 * repositories writes one query with an alias for each and maps the answers back from alias to
 * path. The reads turn a failing gh into an empty or negative answer; the removal lets the failure
 * reach its caller.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubNames.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

namespace {

// Null or absent levels down to the entries give an empty set, but a value of the wrong kind
// throws, which costs the caller the answers of the other aliases too.
std::set<std::int64_t> queued(const Json& value) {
    std::set<std::int64_t> numbers;
    if (value.is_null())
        return numbers;
    const Json& repository = json::asObject(value, "repository");
    if (!json::has(repository, "mergeQueue"))
        return numbers;
    const Json& queue = json::asObject(repository.at("mergeQueue"), "mergeQueue");
    if (!json::has(queue, "entries"))
        return numbers;
    const Json& entries = json::asObject(queue.at("entries"), "entries");
    for (const Json& node : json::asArray(json::require(entries, "nodes"), "nodes")) {
        const Json& object = json::asObject(node, "node");
        if (json::has(object, "pullRequest"))
            numbers.insert(
                json::requireInt(json::asObject(object.at("pullRequest"), "pullRequest"), "number"));
    }
    return numbers;
}

} // namespace

std::optional<std::string> GitHubClient::graphQL(const std::string& query, const std::string& repositoryPath,
                                                 const std::optional<std::string>& cache) const {
    auto name = fullName(repositoryPath);
    auto parts = name ? githubnames::ownerAndName(*name) : std::nullopt;
    if (!parts)
        return std::nullopt;
    std::vector<std::string> words{"api", "graphql"};
    if (cache)
        words.insert(words.end(), {"--cache", *cache});
    // gh sends -f values as plain strings, so the query text stays the same for each repository.
    words.insert(words.end(),
                 {"-f", "query=" + query, "-f", "owner=" + parts->first, "-f", "name=" + parts->second});
    try {
        return gh(words, repositoryPath, true).standardOutput;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Searches the text instead of decoding it: an object after the key means a queue, while null does
// not match. This relies on compact JSON with no space after the colon. The answer may be up to a
// day old, and a failed read counts as no queue.
bool GitHubClient::hasMergeQueue(const std::string& repositoryPath) const {
    auto answer = graphQL("query($owner: String!, $name: String!) { repository(owner: $owner, name: $name) { "
                          "mergeQueue { id } } }",
                          repositoryPath, "24h");
    // GitHub answers null for a repository without a queue.
    return answer && answer->find("\"mergeQueue\":{") != std::string::npos;
}

std::map<std::string, std::set<std::int64_t>>
GitHubClient::queuedNumbersFromAliasedJSON(std::string_view json) {
    try {
        Json document = json::parse(json);
        const Json& response = json::asObject(document, "answer");
        std::map<std::string, std::set<std::int64_t>> found;
        if (!json::has(response, "data"))
            return found;
        const Json& data = json::asObject(response.at("data"), "data");
        for (auto entry = data.begin(); entry != data.end(); ++entry)
            found[entry.key()] = queued(entry.value());
        return found;
    } catch (const JsonError&) {
        return {};
    }
}

// One gh call serves all paths. Paths without a usable owner and name are missing from the result;
// those asked about are present, with an empty set when the call fails.
std::map<std::string, std::set<std::int64_t>>
GitHubClient::queuedNumbers(const std::vector<std::string>& repositoryPaths) const {
    std::vector<std::pair<std::string, std::string>> kept; // path, alias
    std::string fragments;
    for (std::size_t index = 0; index < repositoryPaths.size(); ++index) {
        const auto& path = repositoryPaths[index];
        auto name = fullName(path);
        auto parts = name ? githubnames::ownerAndName(*name) : std::nullopt;
        // Owner and name are written into the query's text: only GitHub's own letters may be.
        if (!parts || !githubnames::isFullName(parts->first + "/" + parts->second))
            continue;
        // The alias uses the position in the input, not in `kept`: of three paths with the second
        // skipped, the others get r0 and r2. A GraphQL name may not begin with a digit, hence the
        // letter.
        auto alias = "r" + std::to_string(index);
        if (!fragments.empty())
            fragments += " ";
        fragments += alias + ": repository(owner: \"" + parts->first + "\", name: \"" + parts->second +
                     "\") { mergeQueue { entries(first: 100) { nodes { pullRequest { number } } } } }";
        kept.emplace_back(path, std::move(alias));
    }
    std::map<std::string, std::set<std::int64_t>> result;
    if (kept.empty())
        return result;

    std::string answer;
    try {
        answer = gh({"api", "graphql", "-f", "query=query { " + fragments + " }"}, kept.front().first, true)
                     .standardOutput;
    } catch (const std::exception&) {
        // Every repository asked then has an empty queue.
    }
    auto byAlias = queuedNumbersFromAliasedJSON(answer);
    // A path given twice was asked under two aliases, and the later answer replaces the earlier.
    for (const auto& [path, alias] : kept) {
        auto found = byAlias.find(alias);
        result[path] = found == byAlias.end() ? std::set<std::int64_t>{} : found->second;
    }
    return result;
}

void GitHubClient::dequeue(const std::string& repositoryPath, std::int64_t number) const {
    // The mutation takes a node ID, not a number, so the ID is looked up first, and trimmed
    // because gh ends its output with a newline.
    auto id = std::string(unicode::trimmed(
        gh({"pr", "view", std::to_string(number), "--json", "id", "--jq", ".id"}, repositoryPath, false)
            .standardOutput));
    gh({"api", "graphql", "-f",
        "query=mutation($id: ID!) { dequeuePullRequest(input: { id: $id }) { clientMutationId } }", "-f",
        "id=" + id},
       repositoryPath, false);
}

} // namespace corvanta
