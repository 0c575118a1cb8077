#include "CorvantaData/Git/GitClient.h"
#include "CorvantaDomain/Diffs/ChangedPath.h"

#include <algorithm>

// Staging without looking inside submodules. For a submodule it finds unchanged, `git add` starts a
// git inside the submodule's folder to see whether its files changed, and that git reads the
// submodule's ".git" file, git folder and settings anew: the agent can point them elsewhere after the
// configuration check, at settings naming its programs. No option or setting of add stops it. So the
// submodules are kept out of add's paths and staged by update-index, which reads only their HEAD.

namespace corvanta {

namespace {

// The paths of the submodule entries ("160000" mode) in NUL-separated "ls-files --stage" lines, each
// once (a conflict lists one in several stages).
std::vector<std::string> gitlinks(std::string_view listing) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < listing.size()) {
        auto end = listing.find('\0', start);
        if (end == std::string_view::npos)
            end = listing.size();
        auto line = listing.substr(start, end - start);
        auto tab = line.find('\t');
        if (line.starts_with(std::string(ChangedPath::submoduleMode) + " ") &&
            tab != std::string_view::npos) {
            auto path = std::string(line.substr(tab + 1));
            if (paths.empty() || paths.back() != path)
                paths.push_back(std::move(path));
        }
        start = end + 1;
    }
    return paths;
}

// Whether staging the name `picked` stages `path` too: the same, or a folder holding it.
bool covers(std::string picked, const std::string& path) {
    while (picked.size() > 1 && picked.ends_with('/'))
        picked.pop_back();
    if (picked.starts_with("./"))
        picked.erase(0, 2);
    if (picked.empty() || picked == "." || picked == "/")
        return true;
    return path == picked || (path.starts_with(picked) && path[picked.size()] == '/');
}

} // namespace

void GitClient::stage(const std::vector<std::string>& options,
                      const std::optional<std::vector<std::string>>& paths, const std::string& worktreePath,
                      const Environment& environment,
                      const std::optional<std::vector<std::string>>& knownSubmodules) const {
    // Names are names, never pathspecs: a file called ":!x" must not stand for the others.
    auto literal = environment;
    literal["GIT_LITERAL_PATHSPECS"] = "1";
    auto listed =
        knownSubmodules
            ? *knownSubmodules
            : gitlinks(checked({"ls-files", "--stage", "-z", "--full-name"}, worktreePath, environment));
    std::vector<std::string> submodules;
    for (auto& path : listed)
        if (!paths || std::any_of(paths->begin(), paths->end(),
                                  [&](const std::string& picked) { return covers(picked, path); }))
            submodules.push_back(std::move(path));

    std::vector<std::string> words{"add"};
    words.insert(words.end(), options.begin(), options.end());
    words.emplace_back("--");
    if (submodules.empty()) {
        if (paths)
            words.insert(words.end(), paths->begin(), paths->end());
        checked(words, worktreePath, literal);
        return;
    }

    // Each name is spelt literal in the pathspec itself, the submodules excluded.
    bool anyPicked = !paths;
    if (!paths)
        words.emplace_back(":(top)");
    else
        for (const auto& picked : *paths)
            if (std::find(submodules.begin(), submodules.end(), picked) == submodules.end()) {
                words.push_back(":(top,literal)" + picked);
                anyPicked = true;
            }
    for (const auto& submodule : submodules)
        words.push_back(":(top,literal,exclude)" + submodule);
    auto magic = environment;
    magic.erase("GIT_LITERAL_PATHSPECS");
    if (anyPicked)
        checked(words, worktreePath, magic);

    // A submodule checked out at another commit is staged at it, one gone from the worktree is
    // removed, and one not checked out (or without a commit) stays as it was: what add would stage.
    std::vector<std::string> update{"update-index", "--remove", "--"};
    update.insert(update.end(), submodules.begin(), submodules.end());
    checked(update, worktreePath, environment);
}

} // namespace corvanta
