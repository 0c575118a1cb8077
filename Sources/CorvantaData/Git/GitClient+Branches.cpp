/*
 * Answers questions about branches and revisions by running git and parsing what it prints. Where
 * a query checks a name or revision first, a rejected one gives the same kind of answer as nothing
 * found: false, zero, none or an empty list. Checking out a branch goes through the throwing
 * helpers instead, because a caller must not carry on as if it had worked.
 */
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"

namespace corvanta {

namespace {

using gitinput::isValidBranchName;
using gitinput::isValidRevision;

// The result is a view into `text`, which must outlive it. For "  main " the start is 2 and the
// end 5, giving the 4 characters of "main".
std::string_view trimmedSpacesAndTabs(std::string_view text) {
    auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

} // namespace

// Sorting by creatordate lists the branch with the oldest tip first.
std::vector<std::string> GitClient::branches(const std::string& worktreePath) const {
    return lines(lenient({"for-each-ref", "--sort=creatordate", "--format=%(refname:short)", "refs/heads"},
                         worktreePath));
}

// A revision counts as its own ancestor, so equal arguments give true. False also covers a
// revision git cannot resolve, not just a real "no".
bool GitClient::isAncestor(const std::string& revision, const std::string& of,
                           const std::string& worktreePath) const {
    if (!isValidRevision(revision) || !isValidRevision(of))
        return false;
    return status({"merge-base", "--is-ancestor", revision, of}, worktreePath);
}

// Merged means that the branch's tip is reachable from `into`. A squash merge leaves the tip
// unreachable and so does not count, while a branch without commits of its own does.
bool GitClient::isMerged(const std::string& worktreePath, const std::string& branch,
                         const std::string& into) const {
    if (!isValidBranchName(branch) || !isValidRevision(into))
        return false;
    return status({"merge-base", "--is-ancestor", branch, into}, worktreePath);
}

bool GitClient::refExists(const std::string& worktreePath, const std::string& ref) const {
    if (!isValidRevision(ref))
        return false;
    return status({"rev-parse", "--verify", "--quiet", ref}, worktreePath);
}

bool GitClient::remoteBranchExists(const std::string& worktreePath, const std::string& branch) const {
    if (!isValidBranchName(branch))
        return false;
    // The full ref keeps a local branch of the same name from matching. It shows what the last
    // fetch or push recorded; the remote itself is not contacted.
    return refExists(worktreePath, "refs/remotes/origin/" + branch);
}

std::int64_t GitClient::commitCount(const std::string& from, const std::string& to,
                                    const std::string& worktreePath) const {
    if (!isValidRevision(from))
        return 0;
    // The range counts commits reachable from `to` but not from `from`. Zero also stands for
    // output that is no number; the overload taking a range answers none there.
    return integer(trimmed(lenient({"rev-list", "--count", from + ".." + to}, worktreePath))).value_or(0);
}

std::optional<std::int64_t> GitClient::commitCount(const std::string& worktreePath,
                                                   const std::string& range) const {
    if (!isValidRevision(range))
        return std::nullopt;
    auto output = quiet({"rev-list", "--count", range}, worktreePath);
    if (!output)
        return std::nullopt;
    return integer(trimmed(*output));
}

std::optional<std::string> GitClient::mergeBase(const std::string& first, const std::string& second,
                                                const std::string& worktreePath) const {
    if (!isValidRevision(first) || !isValidRevision(second))
        return std::nullopt;
    // Histories without a common commit make git print nothing, which becomes none.
    auto base = trimmed(lenient({"merge-base", first, second}, worktreePath));
    if (base.empty())
        return std::nullopt;
    return base;
}

std::optional<std::string> GitClient::tip(const std::string& of, const std::string& worktreePath) const {
    // rev-parse echoes a revision it cannot resolve, so the tip is read the way a hash is: only a
    // successful run that prints an object name names a commit.
    return commitHash(of, worktreePath);
}

bool GitClient::sameTree(const std::string& first, const std::string& second,
                         const std::string& worktreePath) const {
    // The suffix peels a commit down to its tree, so different messages or parents do not matter.
    // A side that does not resolve gives false, so two missing revisions are never taken as equal.
    auto a = commitHash(first + "^{tree}", worktreePath);
    if (!a)
        return false;
    auto b = commitHash(second + "^{tree}", worktreePath);
    if (!b)
        return false;
    return *a == *b;
}

std::vector<std::string> GitClient::mergedBranches(const std::string& worktreePath,
                                                   const std::string& into) const {
    if (!isValidRevision(into))
        return {};
    auto output = quiet({"branch", "--merged", into, "--format=%(refname:short)"}, worktreePath);
    if (!output)
        return {};
    auto current = currentBranch(worktreePath);
    // With `into` as "origin/main" the target is "main", which keeps the local main out of its own
    // result.
    auto target = branchName(into);
    std::vector<std::string> merged;
    for (const auto& line : lines(*output)) {
        auto name = trimmedSpacesAndTabs(line);
        // Git lists a detached HEAD as an entry in parentheses, which names no branch.
        if (name.empty() || (current && name == *current) || name == target || name.starts_with('('))
            continue;
        merged.emplace_back(name);
    }
    return merged;
}

// Removes at most one prefix: "refs/remotes/origin/feature/x" gives "feature/x", while
// "upstream/main" comes back unchanged.
std::string GitClient::branchName(std::string_view ref) {
    for (std::string_view prefix : {"refs/remotes/origin/", "refs/heads/", "origin/"})
        if (ref.starts_with(prefix))
            return std::string(ref.substr(prefix.size()));
    return std::string(ref);
}

std::vector<std::string> GitClient::commitMessages(const std::string& worktreePath,
                                                   const std::string& range) const {
    if (!isValidRevision(range))
        return {};
    // Messages hold line feeds and blank lines of their own, so a record separator character ends
    // each one. The oldest commit comes first.
    auto output = lenient({"log", "--reverse", "--no-merges", "--format=%B%x1e", range}, worktreePath);
    std::vector<std::string> messages;
    std::size_t start = 0;
    // For "a", separator, line feed, "b", separator, line feed, the pieces trim to "a", "b" and an
    // empty one that is dropped. The last piece sets the end to the output's size, so the next
    // start lies beyond it and the loop stops.
    while (start <= output.size()) {
        auto end = output.find('\x1e', start);
        if (end == std::string::npos)
            end = output.size();
        auto message = trimmed(std::string_view(output).substr(start, end - start));
        if (!message.empty())
            messages.push_back(std::move(message));
        start = end + 1;
    }
    return messages;
}

void GitClient::checkout(const std::string& branch, const std::string& worktreePath) const {
    // The name is checked before the checkout words are built from it, so a rejected name never
    // reaches git.
    gitinput::requireBranchName(branch);
    checked(gitinput::branchCheckoutWords(branch, worktreePath), worktreePath);
}

} // namespace corvanta
