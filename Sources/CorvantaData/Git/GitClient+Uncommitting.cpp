#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/UserCommit.h"

#include <algorithm>

namespace corvanta {

namespace {

// The paths to restore: the given ones, then the old name of every rename the commit made to one of
// them, so that leaving a renamed file out takes the whole rename out of the commit.
std::vector<std::string> excludingRenames(const GitClient& client, const std::vector<std::string>& paths,
                                          const std::string& commit, const std::string& worktreePath) {
    auto output = client.checked({"diff-tree", "--root", "--no-commit-id", "-r", "-M", "--diff-filter=R",
                                  "--name-status", "-z", commit},
                                 worktreePath);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\0', start);
        if (end == std::string::npos)
            end = output.size();
        if (end > start)
            pieces.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    auto result = paths;
    for (std::size_t group = 0; group + 2 < pieces.size(); group += 3) {
        const auto& source = pieces[group + 1];
        const auto& destination = pieces[group + 2];
        if (std::find(paths.begin(), paths.end(), destination) != paths.end())
            result.push_back(source);
    }
    return result;
}

// The file sections of a patch, each starting at its "diff --git" line; a patch without such lines
// is one section.
std::vector<std::string> fileSections(const std::string& patch) {
    std::vector<std::size_t> starts;
    std::size_t position = 0;
    while (position < patch.size()) {
        if (patch.compare(position, 11, "diff --git ") == 0)
            starts.push_back(position);
        auto end = patch.find('\n', position);
        if (end == std::string::npos)
            break;
        position = end + 1;
    }
    if (starts.empty())
        return {patch};
    std::vector<std::string> sections;
    // Anything before the first header (a mail header, a note) belongs to no file.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        auto end = i + 1 < starts.size() ? starts[i + 1] : patch.size();
        sections.push_back(patch.substr(starts[i], end - starts[i]));
    }
    return sections;
}

} // namespace

GitClient::CommitChanged::CommitChanged()
    : std::runtime_error("The last commit changed before it could be amended.") {}

void GitClient::amend(const std::string& worktreePath, const std::vector<std::string>& excluding,
                      const std::string& message, const std::string& expectedHead) const {
    gitinput::requireRevision(expectedHead);
    auto scratch = scratchFolder(worktreePath, "corvanta-amend-");
    Environment privateIndex{{"GIT_INDEX_FILE", scratch->path() + "/index"}};

    // The new content starts from the commit itself, never from the worktree's index.
    checked({"read-tree", expectedHead}, worktreePath, privateIndex);
    if (!excluding.empty()) {
        auto parents = checked({"show", "--no-patch", "--format=%P", expectedHead}, worktreePath);
        auto first = parents.find_first_not_of(" \t\r\n");
        std::string source;
        if (first != std::string::npos) {
            auto end = parents.find_first_of(" \t\r\n", first);
            source = parents.substr(first, end == std::string::npos ? std::string::npos : end - first);
        } else {
            // A root commit: the left-out files go back to not existing.
            source = trimmed(checked({"hash-object", "-w", "-t", "tree", "/dev/null"}, worktreePath));
        }
        auto paths = excludingRenames(*this, excluding, expectedHead, worktreePath);
        std::vector<std::string> words{"--literal-pathspecs", "restore", "--staged", "--source=" + source,
                                       "--"};
        words.insert(words.end(), paths.begin(), paths.end());
        checked(words, worktreePath, privateIndex);
    }
    auto head = commitHash("HEAD", worktreePath);
    if (!head || *head != expectedHead)
        throw CommitChanged();
    usercommit::AmendedContent content;
    content.indexFile = scratch->path() + "/index";
    content.expectedHead = expectedHead;
    usercommit::amend(*this, usercommit::usersMaker(*this, worktreePath), worktreePath, content, message);
}

void GitClient::applyReverse(const std::string& patch, const std::string& worktreePath) const {
    auto scratch = scratchFolder(worktreePath, "corvanta-reject-");
    auto file = scratch->write("reject.patch", patch);

    // Checked against the files first: a patch that no longer matches them changes nothing.
    checked({"apply", "--check", "-R", file}, worktreePath);
    if (status({"apply", "--check", "-R", "--index", file}, worktreePath)) {
        checked({"apply", "-R", "--index", file}, worktreePath);
        return;
    }

    // Some of the change is only in the files (unstaged, or in a file git does not track), where
    // "--index" refuses. Each file's part is taken back from the index too when the index holds it,
    // so that a rejected line cannot survive there and return with the next commit.
    std::string staged;
    int sections = 0;
    for (const auto& section : fileSections(patch)) {
        auto sectionFile = scratch->write("section-" + std::to_string(++sections) + ".patch", section);
        if (status({"apply", "--check", "-R", "--cached", sectionFile}, worktreePath))
            staged += section;
    }
    if (!staged.empty()) {
        auto stagedFile = scratch->write("staged.patch", staged);
        checked({"apply", "-R", "--cached", stagedFile}, worktreePath);
    }
    checked({"apply", "-R", file}, worktreePath);
}

void GitClient::restoreFromHead(const std::string& worktreePath, const std::string& path) const {
    // The path names one file; read as a pathspec, a name like ":!b.txt" would restore every other file.
    checked({"checkout", "HEAD", "--", path}, worktreePath, {{"GIT_LITERAL_PATHSPECS", "1"}});
}

bool GitClient::hasStagedChanges(const std::string& worktreePath) const {
    std::vector<std::string> words{"diff", "--cached", "--quiet", "--no-ext-diff", "HEAD", "--"};
    auto result = git(words, worktreePath);
    if (result.succeeded())
        return false;
    // Exit status 1 means differences; anything else is a failure to compare.
    if (result.status == 1 && !result.outputLimitExceeded)
        return true;
    throw CommandError(commandText(words), std::move(result));
}

} // namespace corvanta
