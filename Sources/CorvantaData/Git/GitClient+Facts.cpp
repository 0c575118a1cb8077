/*
 * Answers questions about a repository's branches, refs, default branch and GitHub name from git's
 * output and a few file times. Branch facts come from one for-each-ref listing; where git cannot
 * count against a base itself, the counts are taken from a cache, then from one shared commit
 * walk, and as a last resort from a rev-list run for each branch. The default branch and the name
 * are remembered in RepositoryFacts, so they are read from git or the mirror only when no
 * remembered answer is found.
 */
#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Stacks/CommitGraphCache.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <functional>
#include <sys/stat.h>
#include <unordered_map>

namespace corvanta {

namespace {

// Empty fields are kept because the readers go by position: a branch without an upstream still has
// its date in the fifth field.
std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (true) {
        auto end = line.find('\t', start);
        if (end == std::string_view::npos) {
            found.emplace_back(line.substr(start));
            return found;
        }
        found.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
}

// Unlike fields, this drops empty pieces, so empty text gives an empty list and repeated spaces do
// no harm.
std::vector<std::string> spaceSeparated(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The order is a contract with the readers, which use positions 0 to 4 for the facts and 5 and 6
// for the full name and tip. An empty baseField still leaves its tabs, so later positions do not
// shift.
std::string branchFactsFormat(const std::string& baseField, bool withRefName) {
    std::string format = "%(refname:short)\t%(upstream)\t%(upstream:track,nobracket)\t" + baseField +
                         "\t%(committerdate:unix)";
    // Further fields are ignored by the reader; counting without git's help needs each branch's full
    // name and tip.
    if (withRefName)
        format += "\t%(refname)\t%(objectname)";
    return format;
}

// The short name is the key into the facts, the full one goes to rev-list, and the tip is the
// commit id the shared walk and the cache work with.
struct ListedBranch {
    std::string name;
    std::string fullName;
    std::string tip;
};

// Ahead counts commits the branch reaches and the base does not; behind counts the reverse.
struct Counts {
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
};

using GitRead = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

// Every branch counted against the base from one walk: only the commits above the common ancestor of
// them all can be on one side and not the other, so those are listed once (children before parents)
// and each learns which tips reach it. None when there is no common ancestor or a read fails.
std::optional<std::vector<Counts>> countTogether(const GitRead& read, const std::string& baseTip,
                                                 const std::vector<ListedBranch>& branches) {
    // The base takes place 0, so branch b is tip b + 1 in all the bit work below.
    std::vector<std::string> tips{baseTip};
    for (const auto& branch : branches)
        tips.push_back(branch.tip);
    // The tips go onto the command line as they are, so anything but an object name ends the
    // shared count and leaves the caller to count branch by branch.
    for (const auto& tip : tips)
        if (!gitinput::isObjectName(tip))
            return std::nullopt;

    std::vector<std::string> words{"merge-base", "--octopus"};
    words.insert(words.end(), tips.begin(), tips.end());
    auto common = read(words);
    if (!common || GitClient::trimmed(*common).empty())
        return std::nullopt;

    words = {"rev-list", "--topo-order", "--parents"};
    words.insert(words.end(), tips.begin(), tips.end());
    // Every tip reaches the common ancestor and all before it, so leaving those out changes no
    // count and keeps the walk short.
    words.push_back("^" + GitClient::trimmed(*common));
    words.emplace_back("--");
    auto listing = read(words);
    if (!listing)
        return std::nullopt;

    auto commits = GitClient::lines(*listing);
    // The keys are views into the strings of commits, so that list must stay unchanged while the
    // map is in use.
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(commits.size());
    // With --parents a line holds the commit and then its parents. A commit without parents has no
    // space, and the whole line is then its id.
    for (std::size_t i = 0; i < commits.size(); ++i)
        position.emplace(std::string_view(commits[i]).substr(0, commits[i].find(' ')), i);

    // One bit per tip, the base's first.
    const std::size_t width = (tips.size() + 63) / 64;
    // One row of width words for each commit, all in one block. 64 tips need (64 + 63) / 64 = 1
    // word, 65 need 2.
    std::vector<std::uint64_t> reached(commits.size() * width, 0);
    auto bits = [&](std::size_t commit) { return reached.data() + commit * width; };
    // A tip missing from the listing is the common ancestor itself, which has no commits of its
    // own to mark. Branches on the same commit each set their own bit in its row.
    for (std::size_t t = 0; t < tips.size(); ++t)
        if (auto found = position.find(tips[t]); found != position.end())
            bits(found->second)[t / 64] |= std::uint64_t(1) << (t % 64);
    // Each commit hands its bits to its parents. Children are listed first, so a row is complete
    // by the time it is passed on; in another order, marks would be lost. Piece 0 is the commit
    // itself, and parents outside the listing belong to the shared history.
    for (std::size_t i = 0; i < commits.size(); ++i) {
        auto parents = spaceSeparated(commits[i]);
        for (std::size_t p = 1; p < parents.size(); ++p)
            if (auto found = position.find(parents[p]); found != position.end())
                for (std::size_t w = 0; w < width; ++w)
                    bits(found->second)[w] |= bits(i)[w];
    }

    std::vector<Counts> counts(branches.size());
    // If the base has one commit above the common ancestor and a branch has two others, two rows
    // carry only the branch's bit and one only the base's: ahead 2, behind 1. Rows with both bits
    // or neither count for nothing.
    for (std::size_t i = 0; i < commits.size(); ++i) {
        const auto* row = bits(i);
        bool fromBase = row[0] & 1;
        for (std::size_t b = 0; b < branches.size(); ++b) {
            // Branch 63, for example, is tip 64 and so has the lowest bit of the second word.
            bool fromBranch = (row[(b + 1) / 64] >> ((b + 1) % 64)) & 1;
            if (fromBranch && !fromBase)
                ++counts[b].ahead;
            else if (fromBase && !fromBranch)
                ++counts[b].behind;
        }
    }
    return counts;
}

} // namespace

// The map is keyed by short branch name. Without a base the counts against it keep their defaults
// and the rest is still filled in. An empty map can mean an invalid base or a failed read as well
// as no branches.
std::map<std::string, BranchFacts> GitClient::branchFacts(const std::string& repositoryPath,
                                                          const std::optional<std::string>& baseRef) const {
    if (baseRef && !gitinput::isValidRevision(*baseRef))
        return {};
    if (baseRef && !knowsAheadBehindField())
        return branchFactsCountingEachBranch(repositoryPath, *baseRef);
    auto baseField = baseRef ? "%(ahead-behind:" + *baseRef + ")" : std::string();
    auto output = quiet({"for-each-ref", "--format=" + branchFactsFormat(baseField, false), "refs/heads/"},
                        repositoryPath);
    if (!output)
        return {};
    return branchFactsFromForEachRef(*output);
}

// Before git 2.41 for-each-ref cannot count against a base. All branches are counted together from
// one listing of commits; branches without a common ancestor with the base are counted one by one with
// rev-list, which gives the same numbers. Like the single listing, the whole answer is empty when any
// part fails (the base does not resolve, for instance).
std::map<std::string, BranchFacts>
GitClient::branchFactsCountingEachBranch(const std::string& repositoryPath,
                                         const std::string& baseRef) const {
    auto output =
        quiet({"for-each-ref", "--format=" + branchFactsFormat("", true), "refs/heads/"}, repositoryPath);
    if (!output)
        return {};
    auto facts = branchFactsFromForEachRef(*output);
    std::vector<ListedBranch> branches;
    for (const auto& line : lines(*output)) {
        auto parts = fields(line);
        // Takes only lines that also produced an entry in facts, so later writes by name do not
        // add a branch the listing skipped.
        if (parts.size() < 7 || parts[0].empty() || !facts.contains(parts[0]))
            continue;
        branches.push_back({parts[0], parts[5], parts[6]});
    }
    if (branches.empty())
        return facts;

    // Counts follow from the two commit ids alone, so a branch that did not move since the last
    // reading is not counted again.
    auto& graph = *CommitGraphCache::shared();
    auto read = [&](const std::vector<std::string>& words) { return quiet(words, repositoryPath); };
    // The suffix turns a tag into the commit it points to, since the counts are stored by commit
    // id. If the base does not resolve, control falls through to the rev-list loop, where the
    // failure empties the answer.
    if (auto base = read({"rev-parse", "--verify", "--quiet", baseRef + "^{commit}"})) {
        auto baseTip = trimmed(*base);
        std::vector<ListedBranch> uncounted;
        for (const auto& branch : branches) {
            // The order of the two ids gives the direction: base then tip is ahead, tip then base
            // is behind. The storing calls below must keep to the same order.
            auto ahead = graph.commitCount(repositoryPath, baseTip, branch.tip);
            auto behind = graph.commitCount(repositoryPath, branch.tip, baseTip);
            // Both directions are needed; with only one remembered, the branch is counted afresh.
            if (!ahead || !behind) {
                uncounted.push_back(branch);
                continue;
            }
            facts[branch.name].ahead = *ahead;
            facts[branch.name].behind = *behind;
        }
        // With nothing left to count, an empty list stands for success. Having no value here would
        // send every branch through the slow loop below.
        auto counts = uncounted.empty() ? std::optional<std::vector<Counts>>(std::vector<Counts>())
                                        : countTogether(read, baseTip, uncounted);
        if (counts) {
            for (std::size_t b = 0; b < uncounted.size(); ++b) {
                const auto& branch = uncounted[b];
                facts[branch.name].ahead = (*counts)[b].ahead;
                facts[branch.name].behind = (*counts)[b].behind;
                graph.rememberCommitCount(repositoryPath, baseTip, branch.tip, (*counts)[b].ahead);
                graph.rememberCommitCount(repositoryPath, branch.tip, baseTip, (*counts)[b].behind);
            }
            return facts;
        }
    }
    // Reached when the base did not resolve or the shared walk gave no result. It goes over all
    // branches, also those already filled from the cache.
    for (const auto& branch : branches) {
        // The three dots select commits on just one side, with the base on the left. The full name
        // keeps a tag with the same short name from being taken for the branch.
        auto counts = quiet({"rev-list", "--left-right", "--count", baseRef + "..." + branch.fullName, "--"},
                            repositoryPath);
        if (!counts)
            return {};
        std::vector<std::int64_t> numbers;
        // The two numbers are separated by a tab: "3" and "5" mean behind 3 and ahead 5.
        for (const auto& piece : lines(*counts))
            for (const auto& word : fields(piece))
                if (auto value = integer(word))
                    numbers.push_back(*value);
        auto& counted = facts[branch.name];
        // rev-list counts the base's side first.
        if (numbers.size() >= 2) {
            counted.ahead = numbers[1];
            counted.behind = numbers[0];
        }
    }
    return facts;
}

// Lines with fewer than five fields or without a name are skipped. The fourth field holds ahead
// and then behind, so "2 5" gives ahead 2 and behind 5, and an empty one leaves both at their
// defaults. A date that is not a number becomes 0.
std::map<std::string, BranchFacts> GitClient::branchFactsFromForEachRef(std::string_view output) {
    std::map<std::string, BranchFacts> facts;
    for (const auto& line : lines(output)) {
        auto parts = fields(line);
        if (parts.size() < 5 || parts[0].empty())
            continue;
        BranchFacts branch;
        std::vector<std::int64_t> counts;
        for (const auto& piece : spaceSeparated(parts[3]))
            if (auto value = integer(piece))
                counts.push_back(*value);
        if (counts.size() > 0)
            branch.ahead = counts[0];
        if (counts.size() > 1)
            branch.behind = counts[1];
        branch.aheadOfUpstream = upstreamCount("ahead", parts[1], parts[2]);
        branch.behindUpstream = upstreamCount("behind", parts[1], parts[2]);
        branch.committedAt = integer(parts[4]).value_or(0);
        facts[parts[0]] = branch;
    }
    return facts;
}

// No value means there is nothing to compare with: no upstream is set, or it is gone. Zero means
// the upstream is there and git named no difference in this direction. For "behind" in "ahead 2,
// behind 5" the first part does not match, the search resumes at position 9, and the answer is 5.
std::optional<std::int64_t> GitClient::upstreamCount(std::string_view key, std::string_view upstream,
                                                     std::string_view track) {
    if (upstream.empty())
        return std::nullopt;
    if (track.find("gone") != std::string_view::npos)
        return std::nullopt;
    std::string lead = std::string(key) + " ";
    std::size_t start = 0;
    while (start <= track.size()) {
        auto end = track.find(", ", start);
        auto part = track.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.starts_with(lead)) {
            auto rest = part.substr(lead.size());
            if (rest.empty())
                return std::nullopt;
            return integer(rest);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    return 0;
}

// Two of these texts differ when a local or remote-tracking branch was added, removed or moved, so
// comparing them shows a change without reading any commits. Tags are not covered.
std::string GitClient::refFingerprint(const std::string& worktreePath) const {
    return lenient({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads/", "refs/remotes/"},
                   worktreePath);
}

// A linked worktree has no config under its own .git, so the path is first traced to the checkout
// that owns it.
std::optional<Date> GitClient::configModified(const std::string& path) {
    return fileModified(gitfiles::checkoutOf(path).checkout + "/.git/config");
}

// No value when the path cannot be read, a missing file included. Nanoseconds are kept as a
// fraction, so two writes within one second can still differ.
std::optional<Date> GitClient::fileModified(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return Date::fromSeconds(static_cast<double>(info.st_mtim.tv_sec) +
                             static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

// No value for a path that is not in a linked worktree, so a result always names another checkout.
std::optional<std::string> GitClient::owningCheckout(const std::string& worktreePath) {
    auto found = gitfiles::checkoutOf(worktreePath);
    if (!found.isLinkedWorktree)
        return std::nullopt;
    return found.checkout;
}

std::optional<std::string> GitClient::defaultBaseRef(const Repository& repository) const {
    auto& facts = RepositoryFacts::shared();
    // The remembered entry wraps the answer, so "no default branch" is remembered too and not
    // looked up again until the facts are forgotten.
    if (auto cached = facts.baseRef(repository.path))
        return cached->value;
    auto answer = readDefaultBaseRef(repository);
    facts.rememberBaseRef(answer, repository.path);
    return answer;
}

// The result has two forms: origin's recorded head comes with its remote, as in "origin/main",
// while the fallback gives a bare local name. Callers that compare names must strip the prefix
// first. When both local branches exist, main wins over master.
std::optional<std::string> GitClient::readDefaultBaseRef(const Repository& repository) const {
    if (auto output = quiet({"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}, repository.path))
        return trimmed(*output);
    for (const char* candidate : {"main", "master"})
        if (branchExists(repository, candidate))
            return std::string(candidate);
    return std::nullopt;
}

std::optional<std::string> GitClient::fullName(const Repository& repository) const {
    // Taken before the name is read: if the record changes in between, the answer is stored under
    // the older time and not under the new one.
    auto modified = RepositoryMirror::recordModified(mirrors, repository.path);
    auto& facts = RepositoryFacts::shared();
    if (auto cached = facts.name(repository.path, modified))
        return cached->value;
    auto answer = readFullName(repository);
    facts.rememberName(answer, repository.path, modified);
    return answer;
}

std::optional<std::string> GitClient::readFullName(const Repository& repository) const {
    // The recorded origin only: the repository's own "origin" is the agent's to rewrite, and this
    // name is where GitHub requests with the user's token go.
    try {
        auto mirror = RepositoryMirror::of(*this, repository.path);
        auto url = mirror ? mirror->remoteURL("origin") : std::nullopt;
        // No mirror or no recorded origin gives no name, and so does any exception on the way, so
        // callers need not handle errors from here.
        return url ? GitHubRemote::fullNameOfURL(*url) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> GitClient::commitHash(const std::string& revision,
                                                 const std::string& worktreePath) const {
    if (!gitinput::isValidRevision(revision))
        return std::nullopt;
    auto output = quiet({"rev-parse", revision}, worktreePath);
    if (!output)
        return std::nullopt;
    // rev-parse of a plain file name succeeds and prints the name back: only an object name answers.
    try {
        return gitanswer::objectID(*output, "the object " + revision + " names");
    } catch (const MalformedGitAnswer&) {
        return std::nullopt;
    }
}

// Looks for the commit among the positions git logged for the branch, so it also finds tips the
// branch has since left. The reflog is local and its entries expire, so false means only that no
// record was found.
bool GitClient::refWasBranchTip(const std::string& worktreePath, const std::string& branch,
                                const std::string& ref) const {
    if (!gitinput::isValidBranchName(branch))
        return false;
    auto hash = commitHash(ref, worktreePath);
    if (!hash)
        return false;
    auto reflog = quiet({"reflog", "show", "--format=%H", branch}, worktreePath);
    if (!reflog)
        return false;
    for (const auto& line : lines(*reflog))
        if (line == *hash)
            return true;
    return false;
}

bool GitClient::branchExists(const Repository& repository, const std::string& branch) const {
    if (!gitinput::isValidBranchName(branch))
        return false;
    // The full ref path makes sure a tag or remote branch of the same name does not count as a
    // local branch.
    return status({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}, repository.path);
}

} // namespace corvanta
