#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/IndexGitlinks.h"
#include "CorvantaData/GitChecks/RefFiles.h"
#include "CorvantaDomain/Diffs/DiffParser.h"

#include <future>

namespace corvanta {

namespace {

// Fixed identity and dates for the helper commits of a replay, so that every replay of the same
// commits writes the same objects and works in repositories without a configured identity.
const GitClient::Environment& replayIdentity() {
    static const GitClient::Environment environment{
        {"GIT_AUTHOR_NAME", "Corvanta"},
        {"GIT_AUTHOR_EMAIL", "corvanta@localhost"},
        {"GIT_AUTHOR_DATE", "@0 +0000"},
        {"GIT_COMMITTER_NAME", "Corvanta"},
        {"GIT_COMMITTER_EMAIL", "corvanta@localhost"},
        {"GIT_COMMITTER_DATE", "@0 +0000"},
    };
    return environment;
}

// The first line of a successful run's output; none on any failure (a conflict included).
std::optional<std::string> firstLineOfQuietRun(const GitClient& client, const std::vector<std::string>& words,
                                               const std::string& worktreePath,
                                               const GitClient::Environment& environment = {}) {
    try {
        auto result = client.git(words, worktreePath, environment);
        if (!result.succeeded())
            return std::nullopt;
        auto pieces = GitClient::lines(result.standardOutput);
        if (pieces.empty())
            return std::nullopt;
        return pieces.front();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A commit with `revision`'s tree and `parent` as its only parent, referenced by nothing.
std::optional<std::string> commitOnParent(const GitClient& client, const std::string& revision,
                                          const std::string& parent, const std::string& worktreePath) {
    return firstLineOfQuietRun(
        client, {"commit-tree", "--no-gpg-sign", "-p", parent, "-m", "replay", revision + "^{tree}"},
        worktreePath, replayIdentity());
}

// The tree of the three-way merge of `upstreamRef` and `headBase` over `upstreamBase`.
//
// git 2.40 and later take the merge base as an option. Older ones always compute it, so they get two
// stand-in commits holding the same trees on `upstreamBase` as their only parent: their merge base is
// then exactly `upstreamBase`, and the merged tree is the same.
std::optional<std::string> replayedTree(const GitClient& client, const std::string& worktreePath,
                                        const std::string& upstreamRef, const std::string& upstreamBase,
                                        const std::string& headBase) {
    auto version = client.installedVersion();
    if (version && *version >= std::pair{2, 40})
        return firstLineOfQuietRun(
            client, {"merge-tree", "--write-tree", "--merge-base=" + upstreamBase, upstreamRef, headBase},
            worktreePath);
    auto ours = commitOnParent(client, upstreamRef, upstreamBase, worktreePath);
    if (!ours)
        return std::nullopt;
    auto theirs = commitOnParent(client, headBase, upstreamBase, worktreePath);
    if (!theirs)
        return std::nullopt;
    return firstLineOfQuietRun(client, {"merge-tree", "--write-tree", *ours, *theirs}, worktreePath);
}

// The upstream's content moved onto the base point HEAD now starts from; none when it cannot be
// worked out (no or unknown base, unrelated histories, a conflicting replay).
std::optional<std::string> upstreamReplayed(const GitClient& client, const std::string& worktreePath,
                                            const std::string& upstreamRef,
                                            const std::optional<std::string>& baseRef) {
    if (!baseRef || !client.refExists(worktreePath, *baseRef))
        return std::nullopt;
    auto upstreamBase = client.mergeBase(*baseRef, upstreamRef, worktreePath);
    if (!upstreamBase)
        return std::nullopt;
    auto headBase = client.mergeBase(*baseRef, "HEAD", worktreePath);
    if (!headBase)
        return std::nullopt;
    if (*upstreamBase == *headBase)
        return upstreamRef;
    return replayedTree(client, worktreePath, upstreamRef, *upstreamBase, *headBase);
}

// The patches of the unpushed commits: one range diff when they form an unbroken run up to HEAD,
// otherwise each commit's patch in turn.
std::string unpushedPatches(const GitClient& client, const std::string& worktreePath,
                            const std::string& upstreamRef, const std::optional<std::string>& baseRef,
                            const std::vector<std::string>& options) {
    auto commits = client.unpushedCommits(worktreePath, upstreamRef, baseRef);
    if (commits.empty())
        return {};
    auto range = commits.front() + "^..HEAD";
    auto count =
        GitClient::integer(GitClient::trimmed(client.lenient({"rev-list", "--count", range}, worktreePath)));
    if (count && *count == static_cast<std::int64_t>(commits.size())) {
        std::vector<std::string> words{"diff", "--no-ext-diff", "--no-textconv"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(range);
        return client.checked(words, worktreePath);
    }
    std::string patches;
    for (const auto& commit : commits) {
        std::vector<std::string> words{"show", "--no-ext-diff", "--no-textconv", "--format="};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(commit);
        patches += client.checked(words, worktreePath);
    }
    return patches;
}

} // namespace

std::string GitClient::uncommittedDiff(const std::string& worktreePath, bool ignoringWhitespace,
                                       const std::string& comparedTo) const {
    gitinput::requireRevision(comparedTo);
    auto scratch = scratchFolder(worktreePath, "corvanta-diff-");
    Environment privateIndex{{"GIT_INDEX_FILE", scratch->path() + "/index"}};

    checked({"read-tree", "HEAD"}, worktreePath, privateIndex);
    // Untracked files get intent-to-add entries so that the diff shows them as added.
    stage({"--intent-to-add", "--all"}, std::nullopt, worktreePath, privateIndex,
          indexgitlinks::read(scratch->path() + "/index"));
    std::vector<std::string> words{"diff", "--no-ext-diff", "--no-textconv"};
    // The private index holds every repository nested in the worktree as a submodule, and git would
    // look inside each (with its own configuration, which nothing checked) for uncommitted work.
    words.emplace_back("--ignore-submodules=dirty");
    if (ignoringWhitespace)
        words.emplace_back("-w");
    words.push_back(comparedTo);
    return checked(words, worktreePath, privateIndex);
}

GitClient::UncommittedReview GitClient::uncommittedReview(const std::string& worktreePath,
                                                          bool ignoringWhitespace,
                                                          const std::optional<std::string>& alsoAsked) const {
    auto scratch = scratchFolder(worktreePath, "corvanta-diff-");
    Environment privateIndex{{"GIT_INDEX_FILE", scratch->path() + "/index"}};
    // HEAD once, by its id and the branch it names: every later read is against that commit, whatever
    // HEAD becomes. Where the ref files say it plainly they are read, sparing a git run; else git reads
    // it beside the index's reading. Should HEAD move in between, the list below is still exactly what
    // a commit on the commit read would change.
    ReviewedFiles reviewed;
    std::optional<bool> askedRefExists;
    auto repository = reffiles::repository(worktreePath);
    auto known = repository ? reffiles::head(*repository) : std::nullopt;
    if (known && alsoAsked) {
        askedRefExists = reffiles::exists(*repository, *alsoAsked);
        if (!askedRefExists)
            known.reset();
    }
    std::vector<std::string> headWords{"rev-parse", "HEAD^{commit}", "--symbolic-full-name", "HEAD"};
    // Past "--revs-only" a name that is no ref is left out of the answer rather than failing the run:
    // a third line says the asked ref exists.
    const bool asks = alsoAsked && gitinput::isValidRevision(*alsoAsked);
    if (asks) {
        headWords.emplace_back("--revs-only");
        headWords.push_back(*alsoAsked);
    }
    std::future<std::string> reading;
    if (!known)
        reading = std::async(std::launch::async, [&] { return checked(headWords, worktreePath); });
    try {
        checked({"read-tree", known ? known->id : "HEAD"}, worktreePath, privateIndex);
        // The index was just written by git and is this read's alone: its submodules are read from
        // it rather than by one more git run.
        stage({"--all"}, std::nullopt, worktreePath, privateIndex,
              indexgitlinks::read(scratch->path() + "/index"));
    } catch (...) {
        if (reading.valid())
            reading.wait();
        throw;
    }
    if (known) {
        reviewed.head = std::move(known->id);
        reviewed.branch = std::move(known->branch);
    } else {
        auto lines = GitClient::lines(reading.get());
        if (alsoAsked)
            askedRefExists = asks && lines.size() == 3;
        if (asks && lines.size() == 3) {
            gitanswer::refName(lines[2], "the asked ref");
            lines.pop_back();
        }
        if (lines.size() != 2)
            throw MalformedGitAnswer("git answered something else than HEAD's commit and name.");
        reviewed.head = gitanswer::objectID(lines[0], "HEAD");
        if (lines[1] != "HEAD")
            reviewed.branch = gitanswer::refName(lines[1], "the branch HEAD names");
    }

    // Git's own list of the changed paths comes first, then the patch of the same diff.
    std::vector<std::string> words{"diff",
                                   "--cached",
                                   "--no-ext-diff",
                                   "--no-textconv",
                                   "--raw",
                                   "--no-abbrev",
                                   "--patch",
                                   "--find-renames",
                                   "--ignore-submodules=none",
                                   "--submodule=short"};
    if (ignoringWhitespace)
        words.emplace_back("-w");
    words.push_back(reviewed.head);
    auto output = checked(words, worktreePath, privateIndex);
    auto raw = parseRawChanges(output);
    if (!raw)
        throw MalformedGitAnswer("git's list of the changed files is not in the form asked for.");
    reviewed.changes = std::move(raw->changes);
    UncommittedReview review{output.substr(raw->end), {}, std::move(reviewed), askedRefExists};
    review.files = DiffParser::parse(review.reviewed.changes, review.diff);
    readBinarySizes(worktreePath, review.reviewed.changes, review.files);
    return review;
}

void GitClient::readBinarySizes(const std::string& worktreePath, const std::vector<ChangedPath>& changes,
                                std::vector<DiffFile>& files) const {
    // One run per file: few changes are binary, and past this many the rest say only "binary".
    constexpr int most = 32;
    int asked = 0;
    for (std::size_t index = 0; index < files.size() && index < changes.size(); ++index) {
        auto& file = files[index];
        if (!file.isBinary || asked == most)
            continue;
        ++asked;
        const auto& object =
            file.change == DiffFile::Change::deleted ? changes[index].oldObject : changes[index].newObject;
        auto size = integer(trimmed(checked({"cat-file", "-s", object}, worktreePath)));
        if (!size || *size < 0)
            throw MalformedGitAnswer("git answered something else than a file's size.");
        file.size = size;
    }
}

std::string GitClient::commitDiff(const std::string& worktreePath, const std::string& commit,
                                  bool ignoringWhitespace) const {
    gitinput::requireRevision(commit);
    std::vector<std::string> words{"show", "--no-ext-diff", "--no-textconv", "--format=", "--patch"};
    if (ignoringWhitespace)
        words.emplace_back("-w");
    words.push_back(commit);
    return checked(words, worktreePath);
}

std::string GitClient::stackDiff(const std::string& worktreePath, const std::string& parent,
                                 const std::string& branch, bool ignoringWhitespace) const {
    gitinput::requireRevision(parent);
    gitinput::requireRevision(branch);
    std::vector<std::string> words{"diff", "--no-ext-diff", "--no-textconv"};
    if (ignoringWhitespace)
        words.emplace_back("-w");
    words.push_back(parent + "..." + branch);
    return checked(words, worktreePath);
}

std::string GitClient::branchDiff(const std::string& worktreePath, const std::string& baseRef,
                                  bool ignoringWhitespace) const {
    gitinput::requireRevision(baseRef);
    std::vector<std::string> words{"diff", "--no-ext-diff", "--no-textconv"};
    if (ignoringWhitespace)
        words.emplace_back("-w");
    words.push_back(baseRef + "...HEAD");
    return checked(words, worktreePath);
}

std::string GitClient::upstreamDiff(const std::string& worktreePath, const std::string& upstreamRef,
                                    const std::optional<std::string>& baseRef,
                                    bool ignoringWhitespace) const {
    gitinput::requireRevision(upstreamRef);
    if (baseRef)
        gitinput::requireRevision(*baseRef);
    if (auto tree = upstreamReplayed(*this, worktreePath, upstreamRef, baseRef)) {
        std::vector<std::string> words{"diff", "--no-ext-diff", "--no-textconv"};
        if (ignoringWhitespace)
            words.emplace_back("-w");
        words.push_back(*tree);
        words.emplace_back("HEAD");
        return checked(words, worktreePath);
    }
    std::vector<std::string> options;
    if (ignoringWhitespace)
        options.emplace_back("-w");
    return unpushedPatches(*this, worktreePath, upstreamRef, baseRef, options);
}

} // namespace corvanta
