#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"

#include "CorvantaData/Git/GitAnswer.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Processes/TimeLimitError.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace corvanta {

namespace {

constexpr const char* runsProgram = "names a program that git would run as you, outside the agents' sandbox";
// Where git runs as the sandbox account the program would not run as the user, but inside the process
// whose answers the user reads and commits from.
constexpr const char* runsProgramInSandbox =
    "names a program that git would run while Corvanta reads the repository for you, where it could "
    "change what Corvanta shows you and what your commits hold";
constexpr const char* readsFile = "makes git read another file, which could name such programs";
constexpr const char* redirectsRemote = "sends a remote to a local path or a command";
constexpr const char* changesConnection =
    "changes where git connects, through what, or what it keeps or sends there (your credentials included)";
constexpr const char* readsOutside = "makes git read a file that may lie outside the repository";

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* candidate) { return word == candidate; });
}

// Whether git would reach `url` as a path on this machine or through the ext transport's command
// rather than over the network.
bool isLocalOrCommand(const std::string& url) {
    return lowercased(url).starts_with("ext::") || gitremoteinput::isLocal(url);
}

// Why an entry is refused; none when it passes.
std::optional<std::string> refusal(const GitConfigEntry& entry, bool inSandbox) {
    auto section = entry.section();
    auto subsection = entry.subsection();
    auto name = entry.name();
    bool named = !subsection.empty();
    std::string program = inSandbox ? runsProgramInSandbox : runsProgram;
    if (section == "filter" && named && isOneOf(name, {"clean", "smudge", "process"})) {
        if (lowercased(subsection) == "lfs" && !inSandbox)
            return program + "; Git LFS works when its filter is set up in your global git configuration "
                             "(\"git lfs install\"), not the repository's";
        return program;
    }
    if (section == "diff" && named && isOneOf(name, {"textconv", "command"}))
        return program;
    if (section == "merge" && named && name == "driver")
        return program;
    if (section == "remote" && named && isOneOf(name, {"uploadpack", "receivepack"}))
        return program;
    if (isOneOf(entry.key,
                {"diff.external", "core.gitproxy", "core.alternaterefscommand", "gpg.ssh.defaultkeycommand"}))
        return program;
    if (entry.key == "include.path" || (section == "includeif" && name == "path"))
        return std::string(readsFile);
    if (section == "url" && named && isOneOf(name, {"insteadof", "pushinsteadof"}) &&
        isLocalOrCommand(subsection))
        return std::string(redirectsRemote);
    if (isOneOf(section, {"http", "url", "credential"}) ||
        (section == "remote" && named && isOneOf(name, {"proxy", "vcs"})))
        return std::string(changesConnection);
    if (isOneOf(entry.key, {"core.attributesfile", "core.excludesfile"}))
        return std::string(readsOutside);
    return std::nullopt;
}

bool isBlockingKind(const gitfiles::FileIdentity& identity) {
    return identity.exists && !identity.isRegularFile() && !identity.isDirectory();
}

// A FIFO (or a device) where git reads its own files while it finds the repository, or where the
// check reads the configuration, would stall every git started there. They are looked at before
// git runs: the ".git" entry, the "commondir" file it leads to and the two configuration files.
std::optional<RepositoryConfigCheck::Finding> blockingFile(const std::string& directory) {
    auto notRegular = [](std::string file) {
        return RepositoryConfigCheck::Finding{"", std::move(file), "is not a regular file"};
    };
    auto dotGit = directory + "/.git";
    if (isBlockingKind(gitfiles::fileIdentity(dotGit)))
        return notRegular(dotGit);
    auto gitDirectory = gitfiles::gitDirectory(directory);
    auto commonDirFile = gitDirectory + "/commondir";
    if (isBlockingKind(gitfiles::fileIdentity(commonDirFile)))
        return notRegular(commonDirFile);
    auto commonDirectory = gitDirectory;
    if (auto named = gitfiles::readText(commonDirFile)) {
        auto trimmed = GitClient::trimmed(*named);
        commonDirectory = trimmed.starts_with('/') ? trimmed : gitDirectory + "/" + trimmed;
    }
    for (const auto& file : {commonDirectory + "/config", gitDirectory + "/config.worktree"})
        if (auto identity = gitfiles::fileIdentity(file); identity.exists && !identity.isRegularFile())
            return notRegular(file);
    return std::nullopt;
}

// Whether two paths name one folder, however they are written ("work/../origin.git").
bool isSamePlace(const std::string& one, const std::string& other) {
    std::error_code error;
    auto first = std::filesystem::weakly_canonical(one, error);
    if (error)
        return false;
    auto second = std::filesystem::weakly_canonical(other, error);
    return !error && first == second;
}

// Deeper nesting than this is refused rather than followed: a ".git" file can lead back up.
constexpr int depthLimit = 8;

bool isGitDirectory(const std::string& folder) {
    return gitfiles::fileIdentity(folder + "/HEAD", false).isRegularFile() &&
           gitfiles::fileIdentity(folder + "/config", false).exists;
}

// Folders of a "modules" folder looked at, at most: an agent can fill it with empty ones.
constexpr int moduleFolderLimit = 4096;

// The git directories under a "modules" folder, not going into them: a submodule's name may hold
// slashes, so a folder without HEAD is only part of a name. Links are not followed. `folders` counts
// the folders looked at; past the limit none is, and false comes back.
bool collectModules(const std::string& folder, int depth, std::vector<std::string>& found, int& folders) {
    if (depth > depthLimit)
        return true;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (!entries->is_directory(error) || entries->is_symlink(error))
            continue;
        if (++folders > moduleFolderLimit)
            return false;
        auto path = entries->path().string();
        if (isGitDirectory(path))
            found.push_back(path);
        else if (!collectModules(path, depth + 1, found, folders))
            return false;
    }
    return true;
}

// The paths of the submodule entries ("160000" mode) in NUL-separated "ls-files -s" or "ls-tree -r"
// lines: the mode leads, the path follows a tab.
void collectGitlinks(const std::string& listing, std::vector<std::string>& paths) {
    std::size_t start = 0;
    while (start < listing.size()) {
        auto end = listing.find('\0', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string_view line(listing.data() + start, end - start);
        auto tab = line.find('\t');
        if (line.starts_with("160000 ") && tab != std::string_view::npos)
            paths.emplace_back(line.substr(tab + 1));
        start = end + 1;
    }
}

// One of the check's reads: none when git could not be started. The reads run on a runner of their
// own: they are part of the gateway, not commands of the client.
std::optional<ProcessResult> gitRead(const std::vector<std::string>& prefix,
                                     const RepositoryConfigCheck::Reader* reader,
                                     const std::vector<std::string>& words, const std::string& directory,
                                     std::chrono::milliseconds timeLimit,
                                     const RepositoryConfigCheck::Environment& environment = {}) {
    auto command = prefix;
    command.insert(command.end(), words.begin(), words.end());
    try {
        if (reader)
            return (*reader)(words, directory, environment, timeLimit);
        return FoundationProcessRunner().run(command, directory, environment, std::nullopt, {}, timeLimit);
    } catch (const TimeLimitError&) {
        throw TimeLimitError(GitClient::commandText(words), timeLimit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RepositoryConfigCheck::Refused tooManySubmodules(const std::string& directory) {
    return RepositoryConfigCheck::Refused(
        "", directory,
        "Refused to run git in " + directory + ": its submodules are too many to check them (more than " +
            std::to_string(RepositoryConfigCheck::repositoryLimit) + " repositories).");
}

} // namespace

RepositoryConfigCheck::Refused::Refused(std::string setting, std::string file, const std::string& message)
    : std::runtime_error(message), setting(std::move(setting)), file(std::move(file)) {}

std::optional<RepositoryConfigCheck::Finding>
RepositoryConfigCheck::firstRefused(const std::vector<GitConfigEntry>& entries, const std::string& localFile,
                                    const std::string& worktreeFile, const Layout& layout) {
    // Includes are not followed, so each scope has the one file.
    for (const auto& entry : entries) {
        if (entry.scope != "local" && entry.scope != "worktree")
            continue;
        auto reason = notInert(entry, layout);
        if (!reason)
            continue;
        // A setting known to do harm says which.
        if (auto known = refusal(entry, layout.inSandbox))
            reason = known;
        return Finding{entry.key, entry.scope == "local" ? localFile : worktreeFile, *reason};
    }
    return std::nullopt;
}

std::optional<RepositoryConfigCheck::Finding>
RepositoryConfigCheck::firstRefused(const std::vector<GitConfigEntry>& entries, const std::string& localFile,
                                    const std::string& worktreeFile) {
    return firstRefused(entries, localFile, worktreeFile, Layout{});
}

std::string RepositoryConfigCheck::message(const Finding& finding, const std::string& directory,
                                           bool inSandbox) {
    if (finding.setting.empty())
        return "Refused to run git in " + directory + ": " + finding.file + " " + finding.reason + ".";
    // Git in the shared workspace reads no configuration of the account's: there is no other place
    // for the setting.
    return "Refused to run git in " + directory + ": \"" + finding.setting + "\" in " + finding.file + " " +
           finding.reason + ". Remove the setting from the repository's configuration" +
           (inSandbox ? std::string(".")
                      : std::string(" (keep it in your global git configuration if you made it yourself)."));
}

RepositoryConfigCheck& RepositoryConfigCheck::shared() {
    static RepositoryConfigCheck check;
    return check;
}

bool RepositoryConfigCheck::isCurrent(const Verdict& verdict, const std::string& directory,
                                      const gitfiles::FileIdentity& dotGit, bool inSandbox) {
    if (verdict.location.has_value() != inSandbox)
        return false;
    if (!(verdict.dotGit == dotGit &&
          verdict.commonDirFile == gitfiles::fileIdentity(verdict.gitDirectory + "/commondir") &&
          verdict.config == gitfiles::fileIdentity(verdict.commonDirectory + "/config") &&
          verdict.worktreeConfig == gitfiles::fileIdentity(verdict.gitDirectory + "/config.worktree")))
        return false;
    // A folder on the way made a link since: the files above would be read through it.
    return !verdict.location ||
           (!gitfiles::firstLink(directory) && !gitfiles::firstLink(verdict.location->gitDirectory) &&
            !gitfiles::firstLink(verdict.location->commonDirectory));
}

void RepositoryConfigCheck::require(const std::vector<std::string>& prefix, const std::string& directory,
                                    std::chrono::milliseconds timeLimit) {
    int repositories = 0;
    requireWithin(Reads{prefix, nullptr, timeLimit, repositories}, directory, 0);
}

std::optional<RepositoryConfigCheck::Location>
RepositoryConfigCheck::require(const Reader& reader, const std::string& directory,
                               std::chrono::milliseconds timeLimit) {
    int repositories = 0;
    static const std::vector<std::string> noPrefix;
    auto verdict = requireWithin(Reads{noPrefix, &reader, timeLimit, repositories}, directory, 0);
    return verdict ? verdict->location : std::nullopt;
}

std::optional<RepositoryConfigCheck::Verdict> RepositoryConfigCheck::kept(const std::string& directory,
                                                                          bool inSandbox) {
    auto dotGit = gitfiles::fileIdentity(directory + "/.git", false);
    std::optional<Verdict> found;
    {
        std::lock_guard lock(mutex_);
        if (auto entry = verdicts_.find(directory); entry != verdicts_.end())
            found = entry->second;
    }
    // The files are looked at outside the lock.
    if (!found || !isCurrent(*found, directory, dotGit, inSandbox))
        return std::nullopt;
    if (found->finding)
        throw Refused(found->finding->setting, found->finding->file,
                      message(*found->finding, directory, inSandbox));
    return found;
}

void RepositoryConfigCheck::keep(const std::string& directory, const Verdict& verdict) {
    std::lock_guard lock(mutex_);
    verdicts_.insert_or_assign(directory, verdict);
}

std::optional<RepositoryConfigCheck::Verdict>
RepositoryConfigCheck::requireOwn(const Reads& reads, const std::string& directory) {
    if (reads.reader)
        return requireOwnInSandbox(reads, directory);
    if (auto verdict = kept(directory, false))
        return verdict;
    auto dotGit = gitfiles::fileIdentity(directory + "/.git", false);

    auto run = [&](const std::vector<std::string>& words) {
        return gitRead(reads.prefix, reads.reader, words, directory, reads.timeLimit);
    };

    if (auto blocking = blockingFile(directory))
        throw Refused(blocking->setting, blocking->file, message(*blocking, directory));

    auto located = run({"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"});
    // Where git could not even be started, a repository is not let through unchecked.
    if (!located && dotGit.exists)
        throw Refused("", directory + "/.git",
                      "Refused to run git in " + directory +
                          ": its configuration could not be checked, git "
                          "could not be started");
    if (!located || !located->succeeded())
        return std::nullopt;
    // The folders whose files the verdict rests on: an answer of any other form is not taken.
    std::string gitDirectory, commonDirectory;
    try {
        auto answer = std::string_view(located->standardOutput);
        auto end = answer.find('\n');
        if (end == std::string_view::npos)
            throw MalformedGitAnswer("Git's answer for the repository's folders is not two lines.");
        gitDirectory = gitanswer::absolutePath(answer.substr(0, end), "the repository's git folder");
        commonDirectory =
            gitanswer::absolutePath(answer.substr(end + 1), "the repository's common git folder");
    } catch (const MalformedGitAnswer& error) {
        throw Refused("", directory, "Refused to run git in " + directory + ": " + error.what());
    }

    Verdict verdict;
    verdict.dotGit = dotGit;
    verdict.gitDirectory = gitDirectory;
    verdict.commonDirectory = commonDirectory;
    judge(reads, directory, verdict);

    // Only a repository's top folder (or its git directory) is kept: for any other folder, which
    // repository git finds depends on more than the files looked at.
    if (dotGit.exists || verdict.gitDirectory == directory)
        keep(directory, verdict);
    if (verdict.finding)
        throw Refused(verdict.finding->setting, verdict.finding->file, message(*verdict.finding, directory));
    return verdict;
}

std::optional<RepositoryConfigCheck::Verdict>
RepositoryConfigCheck::requireOwnInSandbox(const Reads& reads, const std::string& directory) {
    if (auto verdict = kept(directory, true))
        return verdict;
    auto dotGit = gitfiles::fileIdentity(directory + "/.git", false);
    if (auto blocking = blockingFile(directory))
        throw Refused(blocking->setting, blocking->file, message(*blocking, directory, true));
    auto location = locate(directory);
    if (!location) {
        // A folder inside a working tree: git takes the repository of the nearest top above it,
        // whose verdict is kept under its own name.
        auto enclosing = enclosingRepository(directory);
        if (!enclosing || *enclosing == directory)
            return std::nullopt;
        return requireOwnInSandbox(reads, *enclosing);
    }

    // Git pointed at folders that hold no repository it can use fails every command: refused here,
    // so that none runs once the agent makes them one.
    auto found = gitRead(reads.prefix, reads.reader, {"rev-parse", "--git-dir"}, directory, reads.timeLimit,
                         location->environment());
    if (!found || !found->succeeded())
        throw Refused("", location->gitDirectory,
                      "Refused to run git in " + directory + ": git finds no repository it can use in " +
                          location->gitDirectory + ", where the repository's files lead" +
                          (found ? ": " + GitClient::trimmed(found->standardError) : std::string()) + ".");

    Verdict verdict;
    verdict.dotGit = dotGit;
    verdict.gitDirectory = location->gitDirectory;
    verdict.commonDirectory = location->commonDirectory;
    verdict.location = location;
    judge(reads, directory, verdict);
    keep(directory, verdict);
    if (verdict.finding)
        throw Refused(verdict.finding->setting, verdict.finding->file,
                      message(*verdict.finding, directory, true));
    return verdict;
}

void RepositoryConfigCheck::judge(const Reads& reads, const std::string& directory, Verdict& verdict) {
    // Identities first and the listing after: a change in between is seen at the next look.
    verdict.commonDirFile = gitfiles::fileIdentity(verdict.gitDirectory + "/commondir");
    verdict.config = gitfiles::fileIdentity(verdict.commonDirectory + "/config");
    verdict.worktreeConfig = gitfiles::fileIdentity(verdict.gitDirectory + "/config.worktree");

    // A FIFO (or a folder) in place of a configuration file would stall git or mislead the listing.
    for (auto [identity, file] :
         {std::pair{&verdict.config, verdict.commonDirectory + "/config"},
          std::pair{&verdict.worktreeConfig, verdict.gitDirectory + "/config.worktree"}})
        if (identity->exists && !identity->isRegularFile())
            verdict.finding = Finding{"", file, "is not a regular file"};
    if (verdict.finding)
        return;

    bool inSandbox = verdict.location.has_value();
    auto listed =
        gitRead(reads.prefix, reads.reader, {"config", "--no-includes", "--list", "-z", "--show-scope"},
                directory, reads.timeLimit, inSandbox ? verdict.location->environment() : Environment{});
    if (!listed || !listed->succeeded()) {
        auto why = listed ? GitClient::trimmed(listed->standardError) : std::string("git could not be run");
        throw Refused("", verdict.commonDirectory + "/config",
                      "Refused to run git in " + directory +
                          ": its configuration could not be read to check it: " + why);
    }
    Layout layout{verdict.commonDirectory,
                  isSamePlace(verdict.gitDirectory, directory) ||
                      verdict.gitDirectory != verdict.commonDirectory,
                  inSandbox};
    verdict.finding =
        firstRefused(GitConfigEntry::listing(listed->standardOutput, false),
                     verdict.commonDirectory + "/config", verdict.gitDirectory + "/config.worktree", layout);
}

void RepositoryConfigCheck::forget() {
    std::lock_guard lock(mutex_);
    verdicts_.clear();
    gitlinks_.clear();
}

std::optional<RepositoryConfigCheck::Verdict>
RepositoryConfigCheck::requireWithin(const Reads& reads, const std::string& directory, int depth) {
    if (depth > depthLimit)
        throw Refused("", directory,
                      "Refused to run git in " + directory +
                          ": its submodules are nested too deeply to check them.");
    if (++reads.repositories > repositoryLimit)
        throw tooManySubmodules(directory);
    auto verdict = requireOwn(reads, directory);
    if (verdict)
        requireSubmodules(reads, directory, *verdict, depth);
    return verdict;
}

void RepositoryConfigCheck::requireSubmodules(const Reads& reads, const std::string& directory,
                                              const Verdict& verdict, int depth) {
    // Submodule repositories, checked out or not: fetch and checkout can go into either kind.
    std::vector<std::string> modules;
    int folders = 0;
    if (!collectModules(verdict.commonDirectory + "/modules", 0, modules, folders))
        throw Refused("", verdict.commonDirectory + "/modules",
                      "Refused to run git in " + directory + ": its folder of submodules " +
                          verdict.commonDirectory + "/modules holds more than " +
                          std::to_string(moduleFolderLimit) + " folders, too many to check them.");
    // Counted before any is checked, so that a refusal comes at once.
    if (static_cast<std::size_t>(reads.repositories) + modules.size() > repositoryLimit)
        throw tooManySubmodules(directory);
    for (const auto& module : modules)
        requireWithin(reads, module, depth + 1);

    // Checked-out submodules, wherever their git directory is: status and diff run git inside them.
    std::string top;
    if (verdict.location) {
        // Found from the repository's files: its working tree is known.
        if (!verdict.location->workTree)
            return;
        top = *verdict.location->workTree;
    } else if (gitfiles::fileIdentity(directory + "/.git", false).exists) {
        top = directory;
    } else if (verdict.gitDirectory == directory) {
        return;
    } else {
        auto result =
            gitRead(reads.prefix, reads.reader, {"rev-parse", "--show-toplevel"}, directory, reads.timeLimit);
        if (!result || !result->succeeded())
            return;
        try {
            top = gitanswer::absolutePath(result->standardOutput, "the top of the working tree");
        } catch (const MalformedGitAnswer& error) {
            throw Refused("", directory, "Refused to run git in " + directory + ": " + error.what());
        }
    }
    std::vector<std::string> checkedOut;
    for (const auto& path : gitlinkPaths(reads, top, verdict)) {
        auto submodule = top + "/" + path;
        if (gitfiles::fileIdentity(submodule + "/.git", false).exists)
            checkedOut.push_back(std::move(submodule));
    }
    if (static_cast<std::size_t>(reads.repositories) + checkedOut.size() > repositoryLimit)
        throw tooManySubmodules(directory);
    for (const auto& submodule : checkedOut)
        requireWithin(reads, submodule, depth + 1);
}

std::vector<std::string> RepositoryConfigCheck::gitlinkPaths(const Reads& reads, const std::string& top,
                                                             const Verdict& verdict) {
    // The listing changes with the index and with HEAD (the branch file it names, or packed refs).
    std::vector<gitfiles::FileIdentity> sources{
        gitfiles::fileIdentity(verdict.gitDirectory + "/index"),
        gitfiles::fileIdentity(verdict.gitDirectory + "/HEAD"),
        gitfiles::fileIdentity(verdict.commonDirectory + "/packed-refs"),
    };
    if (auto head = gitfiles::readText(verdict.gitDirectory + "/HEAD"); head && head->starts_with("ref: "))
        sources.push_back(
            gitfiles::fileIdentity(verdict.commonDirectory + "/" + GitClient::trimmed(head->substr(5))));
    {
        std::lock_guard lock(mutex_);
        if (auto found = gitlinks_.find(top); found != gitlinks_.end() && found->second.sources == sources)
            return found->second.paths;
    }

    auto environment = verdict.location ? verdict.location->environment() : Environment{};
    auto run = [&](const std::vector<std::string>& words) {
        return gitRead(reads.prefix, reads.reader, words, top, reads.timeLimit, environment);
    };
    Gitlinks gitlinks{sources, {}};
    auto indexed = run({"ls-files", "-s", "-z"});
    if (!indexed || !indexed->succeeded()) {
        auto why = indexed ? GitClient::trimmed(indexed->standardError) : std::string("git could not be run");
        throw Refused("", verdict.gitDirectory + "/index",
                      "Refused to run git in " + top +
                          ": its submodules could not be listed to check them: " + why);
    }
    collectGitlinks(indexed->standardOutput, gitlinks.paths);
    // A branch without commits has no HEAD to list.
    if (auto committed = run({"ls-tree", "-r", "-z", "--full-tree", "HEAD"});
        committed && committed->succeeded())
        collectGitlinks(committed->standardOutput, gitlinks.paths);

    std::lock_guard lock(mutex_);
    gitlinks_.insert_or_assign(top, gitlinks);
    return gitlinks.paths;
}

} // namespace corvanta
