/*
 * Builds the commit lists shown for a worktree, and reads messages and hashes, by running git log
 * and git cherry. A list starts with the branch's own commits and ends with one line for the
 * commit it is measured against, which baseLine reads and filteredBaseDecorations trims. For
 * unpushed work, unpushedCommits first finds the hashes and unpushedCommitLines then has git log
 * print exactly those.
 */
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"

namespace corvanta {

namespace {

constexpr const char* commitLineFormat = "--format=%h %s%d";

// Empty pieces are kept, so text without the separator comes back as one piece, even when it is
// empty. The separator must not be empty: the search would then match at the same place forever.
std::vector<std::string> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

// HEAD is looked for anywhere in the entry because git writes the checked out branch as "HEAD ->
// topic". Other local branch names are dropped.
bool isKeptDecoration(const std::string& entry) {
    return entry.starts_with("origin/") || entry == "main" || entry == "master" ||
           entry.find("HEAD") != std::string::npos || entry.starts_with("tag: ");
}

} // namespace

// The base line is appended even when the range is empty, so a branch without commits of its own
// still shows where it stands.
std::vector<std::string> GitClient::branchCommits(const std::string& worktreePath,
                                                  const std::string& baseRef) const {
    if (!gitinput::isValidRevision(baseRef))
        return {};
    auto found = lines(lenient({"log", commitLineFormat, baseRef + "..HEAD"}, worktreePath));
    auto base = baseLine(worktreePath, baseRef);
    found.insert(found.end(), base.begin(), base.end());
    return found;
}

std::vector<std::string> GitClient::baseLine(const std::string& worktreePath,
                                             const std::string& baseRef) const {
    if (!gitinput::isValidRevision(baseRef))
        return {};
    auto found = lines(lenient({"log", "-1", commitLineFormat, baseRef}, worktreePath));
    if (found.empty())
        return {};
    return {filteredBaseDecorations(found.front())};
}

std::vector<std::string> GitClient::unpushedCommitLines(const std::string& worktreePath,
                                                        const std::string& upstreamRef,
                                                        const std::optional<std::string>& baseRef) const {
    std::vector<std::string> found;
    auto hashes = unpushedCommits(worktreePath, upstreamRef, baseRef);
    // Without a revision git log would start from HEAD and print its whole history, so an empty
    // list must not reach it. --no-walk prints only the named commits, without their ancestors, in
    // the order given.
    if (!hashes.empty()) {
        std::vector<std::string> words{"log", "--no-walk=unsorted", commitLineFormat};
        words.insert(words.end(), hashes.begin(), hashes.end());
        found = lines(lenient(words, worktreePath));
    }
    auto tip = baseLine(worktreePath, upstreamRef);
    found.insert(found.end(), tip.begin(), tip.end());
    return found;
}

// For example "1a2b3c4 Fix (HEAD -> topic, other, origin/main)" becomes "1a2b3c4 Fix (HEAD ->
// topic, origin/main)". When no entry is kept, the brackets go as well.
std::string GitClient::filteredBaseDecorations(std::string_view line) {
    auto open = line.rfind('(');
    if (open == std::string_view::npos)
        return std::string(line);
    // Decorations stand at the very end of the line, so a bracket closed earlier, as in "Fix (a)
    // bug", belongs to the subject and the line is returned untouched.
    auto close = line.find(')', open);
    if (close == std::string_view::npos || close + 1 != line.size())
        return std::string(line);
    std::vector<std::string> kept;
    for (auto& entry : splitAt(line.substr(open + 1, close - open - 1), ", "))
        if (isKeptDecoration(entry))
            kept.push_back(std::move(entry));
    std::string result(line.substr(0, open));
    // The space before the bracket goes here and comes back with " (" below, so a line that loses
    // all its decorations has no trailing space.
    if (result.ends_with(' '))
        result.pop_back();
    if (!kept.empty()) {
        result += " (";
        for (std::size_t index = 0; index < kept.size(); ++index) {
            if (index > 0)
                result += ", ";
            result += kept[index];
        }
        result += ')';
    }
    return result;
}

std::string GitClient::reviewCommitContext(const std::string& worktreePath,
                                           const std::vector<std::string>& revisions) const {
    if (revisions.empty())
        return {};
    // --end-of-options stops a revision that begins with a dash from being read as an option, and
    // the closing "--" stops one from being taken for a path.
    std::vector<std::string> words{"log", "--no-walk=unsorted", "--format=commit %H%n%B", "--end-of-options"};
    words.insert(words.end(), revisions.begin(), revisions.end());
    words.push_back("--");
    return checked(words, worktreePath);
}

std::string GitClient::commitMessage(const std::string& worktreePath, const std::string& commit) const {
    gitinput::requireRevision(commit);
    return trimmed(checked({"log", "-1", "--format=%B", commit}, worktreePath));
}

std::vector<std::string> GitClient::unpushedCommits(const std::string& worktreePath,
                                                    const std::string& upstreamRef,
                                                    const std::optional<std::string>& baseRef) const {
    if (!gitinput::isValidRevision(upstreamRef))
        return {};
    std::vector<std::string> words{"cherry", upstreamRef, "HEAD"};
    if (baseRef && refExists(worktreePath, *baseRef))
        words.push_back(*baseRef);
    std::vector<std::string> hashes;
    // git cherry marks a commit "+ " when the upstream has no commit with the same change, and "-
    // " when it has one, so work already there under another hash is left out. The hash starts
    // after those two characters.
    for (const auto& line : lines(lenient(words, worktreePath)))
        if (line.starts_with("+ "))
            hashes.push_back(line.substr(2));
    return hashes;
}

} // namespace corvanta
