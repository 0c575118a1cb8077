#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitFiles.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <sys/stat.h>

namespace corvanta {

namespace {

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

std::string branchFactsFormat(const std::string& baseField, bool withRefName) {
    std::string format = "%(refname:short)\t%(upstream)\t%(upstream:track,nobracket)\t" + baseField +
                         "\t%(committerdate:unix)";
    // A sixth field is ignored by the reader; the count of each branch needs its full name.
    if (withRefName)
        format += "\t%(refname)";
    return format;
}

} // namespace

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

// Before git 2.41 for-each-ref cannot count against a base, so each branch is counted with rev-list,
// which gives the same numbers. Like the single listing, the whole answer is empty when any part fails
// (the base does not resolve, for instance).
std::map<std::string, BranchFacts>
GitClient::branchFactsCountingEachBranch(const std::string& repositoryPath,
                                         const std::string& baseRef) const {
    auto output =
        quiet({"for-each-ref", "--format=" + branchFactsFormat("", true), "refs/heads/"}, repositoryPath);
    if (!output)
        return {};
    auto facts = branchFactsFromForEachRef(*output);
    for (const auto& line : lines(*output)) {
        auto parts = fields(line);
        if (parts.size() < 6 || parts[0].empty() || !facts.contains(parts[0]))
            continue;
        auto counts =
            quiet({"rev-list", "--left-right", "--count", baseRef + "..." + parts[5]}, repositoryPath);
        if (!counts)
            return {};
        std::vector<std::int64_t> numbers;
        for (const auto& piece : lines(*counts))
            for (const auto& word : fields(piece))
                if (auto value = integer(word))
                    numbers.push_back(*value);
        auto& branch = facts[parts[0]];
        // rev-list counts the base's side first.
        if (numbers.size() >= 2) {
            branch.ahead = numbers[1];
            branch.behind = numbers[0];
        }
    }
    return facts;
}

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

std::string GitClient::refFingerprint(const std::string& worktreePath) const {
    return lenient({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads/", "refs/remotes/"},
                   worktreePath);
}

std::optional<Date> GitClient::configModified(const std::string& path) {
    auto config = gitfiles::checkoutOf(path).checkout + "/.git/config";
    struct stat info {};
    if (stat(config.c_str(), &info) != 0)
        return std::nullopt;
    return Date::fromSeconds(static_cast<double>(info.st_mtim.tv_sec) +
                             static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

std::optional<std::string> GitClient::owningCheckout(const std::string& worktreePath) {
    auto found = gitfiles::checkoutOf(worktreePath);
    if (!found.isLinkedWorktree)
        return std::nullopt;
    return found.checkout;
}

std::optional<std::string> GitClient::defaultBaseRef(const Repository& repository) const {
    auto& facts = RepositoryFacts::shared();
    if (auto cached = facts.baseRef(repository.path))
        return cached->value;
    auto answer = readDefaultBaseRef(repository);
    facts.rememberBaseRef(answer, repository.path);
    return answer;
}

std::optional<std::string> GitClient::readDefaultBaseRef(const Repository& repository) const {
    if (auto output = quiet({"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}, repository.path))
        return trimmed(*output);
    for (const char* candidate : {"main", "master"})
        if (branchExists(repository, candidate))
            return std::string(candidate);
    return std::nullopt;
}

std::optional<std::string> GitClient::fullName(const Repository& repository) const {
    auto modified = configModified(repository.path);
    auto& facts = RepositoryFacts::shared();
    if (auto cached = facts.name(repository.path, modified))
        return cached->value;
    auto answer = readFullName(repository);
    facts.rememberName(answer, repository.path, modified);
    return answer;
}

std::optional<std::string> GitClient::readFullName(const Repository& repository) const {
    auto output = quiet({"remote", "get-url", "origin"}, repository.path);
    if (!output)
        return std::nullopt;
    return GitHubRemote::fullNameOfURL(trimmed(*output));
}

std::optional<std::string> GitClient::commitHash(const std::string& revision,
                                                 const std::string& worktreePath) const {
    if (!gitinput::isValidRevision(revision))
        return std::nullopt;
    auto output = quiet({"rev-parse", revision}, worktreePath);
    if (!output)
        return std::nullopt;
    // rev-parse of a plain file name succeeds and prints the name back: only an object name answers.
    auto hash = trimmed(*output);
    if (!gitinput::isObjectName(hash))
        return std::nullopt;
    return hash;
}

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
    return status({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}, repository.path);
}

} // namespace corvanta
