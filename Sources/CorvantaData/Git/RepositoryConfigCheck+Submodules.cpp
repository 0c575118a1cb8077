#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/RepositoryConfigCheck.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"

#include <filesystem>
#include <system_error>

namespace corvanta {

namespace {

// Deeper nesting than this is refused rather than followed: a ".git" file can lead back up.
constexpr int depthLimit = 8;

bool isGitDirectory(const std::string& folder) {
    return gitfiles::fileIdentity(folder + "/HEAD", false).isRegularFile() &&
           gitfiles::fileIdentity(folder + "/config", false).exists;
}

// The git directories under a "modules" folder, not going into them: a submodule's name may hold
// slashes, so a folder without HEAD is only part of a name. Links are not followed.
void collectModules(const std::string& folder, int depth, std::vector<std::string>& found) {
    if (depth > depthLimit)
        return;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (!entries->is_directory(error) || entries->is_symlink(error))
            continue;
        auto path = entries->path().string();
        if (isGitDirectory(path))
            found.push_back(path);
        else
            collectModules(path, depth + 1, found);
    }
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

} // namespace

void RepositoryConfigCheck::requireWithin(const std::vector<std::string>& prefix,
                                          const std::string& directory, int depth) {
    if (depth > depthLimit)
        throw Refused("", directory,
                      "Refused to run git in " + directory +
                          ": its submodules are nested too deeply to check them.");
    auto verdict = requireOwn(prefix, directory);
    if (verdict)
        requireSubmodules(prefix, directory, *verdict, depth);
}

void RepositoryConfigCheck::requireSubmodules(const std::vector<std::string>& prefix,
                                              const std::string& directory, const Verdict& verdict,
                                              int depth) {
    // Submodule repositories, checked out or not: fetch and checkout can go into either kind.
    std::vector<std::string> modules;
    collectModules(verdict.commonDirectory + "/modules", 0, modules);
    for (const auto& module : modules)
        requireWithin(prefix, module, depth + 1);

    // Checked-out submodules, wherever their git directory is: status and diff run git inside them.
    std::string top;
    if (gitfiles::fileIdentity(directory + "/.git", false).exists) {
        top = directory;
    } else if (verdict.gitDirectory == directory) {
        return;
    } else {
        FoundationProcessRunner runner;
        auto command = prefix;
        command.insert(command.end(), {"rev-parse", "--show-toplevel"});
        try {
            auto result = runner.run(command, directory, {});
            if (!result.succeeded())
                return;
            top = GitClient::trimmed(result.standardOutput);
        } catch (const std::exception&) {
            return;
        }
    }
    for (const auto& path : gitlinkPaths(prefix, top, verdict)) {
        auto submodule = top + "/" + path;
        if (gitfiles::fileIdentity(submodule + "/.git", false).exists)
            requireWithin(prefix, submodule, depth + 1);
    }
}

std::vector<std::string> RepositoryConfigCheck::gitlinkPaths(const std::vector<std::string>& prefix,
                                                             const std::string& top, const Verdict& verdict) {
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

    FoundationProcessRunner runner;
    auto run = [&](std::vector<std::string> words) -> std::optional<ProcessResult> {
        auto command = prefix;
        command.insert(command.end(), words.begin(), words.end());
        try {
            return runner.run(command, top, {});
        } catch (const std::exception&) {
            return std::nullopt;
        }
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
