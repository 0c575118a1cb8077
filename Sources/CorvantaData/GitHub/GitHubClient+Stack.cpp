/*
 * Links pull requests into a GitHub stack with REST calls through gh. linkStack checks the list,
 * looks up the open stack its pull requests belong to, and then either creates a stack or adds the
 * new ones on top of the one found. Every lookup and order check comes before the single POST, so
 * a refusal leaves GitHub as it was. Member lists and the caller's list both run from bottom to
 * top, and the checks compare positions on that basis.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubStack.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Json/Json.h"

#include <algorithm>
#include <set>

namespace corvanta {

namespace {

const std::vector<std::string>& headerWords() {
    // Flags and values alternate as separate arguments, because gh receives each element as one
    // word.
    static const std::vector<std::string> words{"--header", "Accept: application/vnd.github+json", "--header",
                                                "X-GitHub-Api-Version: 2026-03-10"};
    return words;
}

std::vector<GitHubStack> stacks(std::string_view text) {
    // A JsonError is not caught here, so a lookup that cannot be read ends linkStack before
    // anything is posted.
    Json document = json::parse(text);
    std::vector<GitHubStack> found;
    for (const Json& value : json::asArray(document, "stacks")) {
        const Json& object = json::asObject(value, "stack");
        GitHubStack stack;
        stack.number = json::requireInt(object, "number");
        stack.open = json::requireBool(object, "open");
        stack.pullRequests =
            json::requireArray<GitHubStack::PullRequest>(object, "pull_requests", [](const Json& entry) {
                return GitHubStack::PullRequest{
                    json::requireInt(json::asObject(entry, "pull request"), "number")};
            });
        found.push_back(std::move(stack));
    }
    return found;
}

std::vector<std::string> withPullRequests(std::vector<std::string> words,
                                          const std::vector<std::int64_t>& numbers) {
    // gh collects repeated "pull_requests[]" fields into one array in the order given, so 4 and 7
    // are sent as [4, 7], bottom first.
    for (auto number : numbers)
        words.insert(words.end(), {"--field", "pull_requests[]=" + std::to_string(number)});
    return words;
}

} // namespace

void GitHubClient::linkStack(const std::string& worktreePath,
                             const std::vector<std::int64_t>& numbers) const {
    // The set drops repeats, so 5, 7, 5 gives 2 against 3 and is refused. This runs before the
    // length check, so 5, 5 is an error while a single number simply returns.
    if (std::set<std::int64_t>(numbers.begin(), numbers.end()).size() != numbers.size())
        throw SessionServiceError("A pull request cannot appear twice in a stack.");
    if (numbers.size() < 2)
        return;

    struct Found {
        std::int64_t number;
        std::vector<std::int64_t> members; // bottom first
    };
    std::optional<Found> found;
    // Captures `found` by reference, so it answers for the stack as soon as the loop below has set
    // it, and false until then.
    auto isMember = [&](std::int64_t number) {
        return found &&
               std::find(found->members.begin(), found->members.end(), number) != found->members.end();
    };
    for (auto number : numbers) {
        // Members already known need no request: with 4 and 5 in the stack, the list 4, 5, 6 looks
        // up only 4 and 6.
        if (isMember(number))
            continue;
        std::vector<std::string> lookup{"api",
                                        "repos/{owner}/{repo}/stacks?pull_request=" + std::to_string(number)};
        lookup.insert(lookup.end(), headerWords().begin(), headerWords().end());
        for (const auto& stack : stacks(gh(lookup, worktreePath, false).standardOutput)) {
            // Closed stacks are ignored, so a pull request that is only in a closed one counts as
            // new.
            if (!stack.open)
                continue;
            if (found && found->number != stack.number)
                throw SessionServiceError("These pull requests belong to different GitHub stacks.");
            std::vector<std::int64_t> members;
            for (const auto& pullRequest : stack.pullRequests)
                members.push_back(pullRequest.number);
            found = Found{stack.number, std::move(members)};
        }
    }

    std::vector<std::string> post{"api", "--method", "POST"};
    post.insert(post.end(), headerWords().begin(), headerWords().end());
    if (!found) {
        post.push_back("repos/{owner}/{repo}/stacks");
        gh(withPullRequests(post, numbers), worktreePath, false);
        return;
    }

    // What the list names of the existing stack keeps the stack's order.
    std::vector<std::int64_t> newOnes;
    // Positions must rise strictly, and starting at -1 lets position 0 pass. Against the stack 4,
    // 5, 6 the list 4, 6, 9 gives 0 and 2 and leaves 9 as new; 5, 4 gives 1 then 0 and is refused.
    // Members may be left out.
    std::ptrdiff_t previous = -1;
    for (auto number : numbers) {
        auto at = std::find(found->members.begin(), found->members.end(), number);
        if (at == found->members.end()) {
            newOnes.push_back(number);
            continue;
        }
        auto index = at - found->members.begin();
        if (index <= previous)
            throw SessionServiceError("The pull request order differs from the existing GitHub stack.");
        previous = index;
    }
    if (newOnes.empty())
        return;

    // New pull requests go only above the existing top, which the list must reach.
    const std::string notOnTop = "New pull requests must follow the top of the existing GitHub stack.";
    if (found->members.empty())
        throw SessionServiceError(notOnTop);
    // What follows the top must be exactly the new numbers. For the stack 4, 5 the list 5, 8, 9
    // passes; 4, 8 lacks the top, and in 4, 8, 5, 9 only 9 follows it while 8 and 9 are new, so
    // both are refused.
    auto top = std::find(numbers.begin(), numbers.end(), found->members.back());
    if (top == numbers.end() || !std::equal(top + 1, numbers.end(), newOnes.begin(), newOnes.end()))
        throw SessionServiceError(notOnTop);
    for (auto below = numbers.begin(); below != top; ++below) {
        if (!isMember(*below))
            throw SessionServiceError(notOnTop);
    }
    // Only the new numbers are sent, since the stack already holds the rest.
    post.push_back("repos/{owner}/{repo}/stacks/" + std::to_string(found->number) + "/add");
    gh(withPullRequests(post, newOnes), worktreePath, false);
}

} // namespace corvanta
