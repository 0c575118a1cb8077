#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace corvanta {

namespace {

// A setting git may take from a repository's own configuration: it runs no program, writes no file
// outside the repository, reads none outside it, and changes no network destination, proxy, TLS check
// or credential. Everything else there is refused, so a setting that a later git release adds is
// refused until it is looked at and listed here.
struct InertSetting {
    // Section and name as git lists them, lower case.
    const char* section;
    // Whether the key has a subsection (a remote's, a branch's or a submodule's name), any name.
    bool named;
    const char* name;
    // Why it is harmless, and who writes it.
    const char* why;
};

// clang-format off
constexpr InertSetting inertSettings[] = {
    // What "git init" and "git clone" write, and what init writes on some file systems.
    {"core", false, "repositoryformatversion", "the repository's format version; git init writes it"},
    {"core", false, "filemode", "whether the executable bit is tracked; git init writes it"},
    {"core", false, "logallrefupdates", "whether branch moves go to the repository's own reflogs; git init writes it"},
    {"core", false, "ignorecase", "how file names compare on this file system; git init writes it"},
    {"core", false, "precomposeunicode", "how Unicode file names are stored; git init writes it"},
    {"core", false, "symlinks", "whether links are checked out as links; git init writes it"},
    // "core.bare" and "core.worktree" depend on the repository's layout: see layoutRefusal.
    {"extensions", false, "worktreeconfig", "each worktree reads its own configuration file, checked as well"},
    {"extensions", false, "objectformat", "the hash of the repository's objects; git init --object-format writes it"},
    {"extensions", false, "partialclone", "the remote that a partial clone fetches missing objects from"},
    // Sparse checkouts ("git sparse-checkout init"): which of the repository's files are checked out.
    {"core", false, "sparsecheckout", "only part of the tree is checked out; the pattern file is in the repository"},
    {"core", false, "sparsecheckoutcone", "the sparse patterns are folders"},
    {"index", false, "sparse", "the index holds the sparse folders collapsed"},
    // Remotes ("git clone", "git remote add", gh's fork and clone): where fetches and pushes go is the
    // repository's business; local paths and command transports are looked at when git runs.
    {"remote", true, "url", "the remote's address"},
    {"remote", true, "pushurl", "the remote's address for pushes"},
    {"remote", true, "fetch", "which branches a fetch brings, and where in the repository"},
    {"remote", true, "tagopt", "whether a fetch brings tags; git remote add --no-tags writes it"},
    {"remote", true, "prune", "whether a fetch removes remote branches gone from the remote"},
    {"remote", true, "promisor", "a partial clone's remote; git clone --filter writes it"},
    {"remote", true, "partialclonefilter", "which objects a partial clone leaves out; git clone --filter writes it"},
    {"remote", true, "gh-resolved", "gh's note of the base repository; gh repo clone writes it, git never reads it"},
    {"remote", true, "corvanta-created-url", "this application's mark of a fork remote it added; git never reads it"},
    {"remote", false, "pushdefault", "the remote pushes go to, by name"},
    // Branch tracking ("git clone", "git branch --set-upstream-to", "gh pr checkout", this application).
    {"branch", true, "remote", "the remote a branch follows"},
    {"branch", true, "pushremote", "the remote a branch pushes to"},
    {"branch", true, "merge", "the remote branch a branch follows"},
    {"branch", true, "rebase", "whether pulling the branch rebases"},
    {"branch", true, "description", "the branch's description; git branch --edit-description writes it"},
    {"branch", true, "gh-merge-base", "gh's note of a branch's base; git never reads it"},
    {"branch", true, "vscode-merge-base", "VS Code's note of a branch's base; git never reads it"},
    {"branch", false, "autosetupmerge", "whether new branches follow their start point"},
    {"branch", false, "autosetuprebase", "whether new branches rebase when pulled"},
    // Submodules ("git submodule add", "git clone --recurse-submodules"); each submodule's own
    // configuration is checked as well.
    {"submodule", true, "url", "the submodule's address"},
    {"submodule", true, "active", "whether the submodule is in use"},
    {"submodule", false, "active", "which submodules are in use, as paths; git clone --recurse-submodules writes it"},
    // Identity and signing: the signing programs are always the account's own.
    {"user", false, "name", "the author name of new commits"},
    {"user", false, "email", "the author address of new commits"},
    {"user", false, "signingkey", "which of the account's keys its own signer uses"},
    {"gpg", false, "format", "which of the account's own signers signs"},
    {"commit", false, "gpgsign", "whether commits are signed"},
    {"tag", false, "gpgsign", "whether tags are signed"},
    // Ordinary habits: how git merges, rebases, diffs and shows the repository's own content.
    {"init", false, "defaultbranch", "the first branch's name in new repositories"},
    {"pull", false, "rebase", "whether a pull rebases"},
    {"pull", false, "ff", "whether a pull may fast-forward"},
    {"merge", false, "ff", "whether a merge may fast-forward"},
    {"merge", false, "conflictstyle", "how conflicts are marked in files"},
    {"rebase", false, "autostash", "changes are stashed around a rebase"},
    {"rebase", false, "autosquash", "fixup commits are squashed by a rebase"},
    {"rebase", false, "updaterefs", "a rebase moves the branches stacked on it"},
    {"fetch", false, "prune", "whether a fetch removes remote branches gone from the remote"},
    {"push", false, "default", "which branch a push without one names goes"},
    {"push", false, "autosetupremote", "a first push sets the branch's upstream"},
    {"push", false, "followtags", "a push also pushes the tags of its commits"},
    {"receive", false, "denycurrentbranch", "what a push into this repository does to its checked-out branch"},
    {"core", false, "autocrlf", "line-end conversion of the repository's files"},
    {"core", false, "eol", "the line end of checked-out text files"},
    {"core", false, "safecrlf", "whether an irreversible line-end conversion is refused"},
    {"core", false, "quotepath", "how unusual path names are quoted in output"},
    {"core", false, "whitespace", "which whitespace problems diffs mark"},
    {"diff", false, "renames", "whether diffs find renamed files"},
    {"diff", false, "algorithm", "how diffs are computed"},
    {"rerere", false, "enabled", "resolutions are remembered in the repository"},
    {"status", false, "showuntrackedfiles", "which untracked files status lists"},
    {"color", false, "ui", "whether output is coloured on a terminal"},
    // Background upkeep ("git maintenance register"): what git does to the repository's own files.
    {"maintenance", false, "auto", "whether upkeep runs after commands"},
    {"maintenance", false, "strategy", "which upkeep tasks run"},
    // Git LFS's own version mark, written into every repository it fetches for.
    {"lfs", false, "repositoryformatversion", "Git LFS's format version; git never reads it"},
};
// clang-format on

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Git's reading of a boolean; none for text it would reject.
std::optional<bool> boolean(const std::optional<std::string>& value) {
    if (!value)
        return true;
    auto text = lowercased(*value);
    if (text == "true" || text == "yes" || text == "on" || text == "1")
        return true;
    if (text.empty() || text == "false" || text == "no" || text == "off" || text == "0")
        return false;
    return std::nullopt;
}

// The checkout of the superproject whose git directory holds `gitDirectory` under its "modules"
// folder (the main checkout, or a linked worktree of it); none for any other repository.
std::optional<std::filesystem::path> superprojectCheckout(const std::string& gitDirectory) {
    auto dotGit = gitDirectory.find("/.git/");
    if (dotGit == std::string::npos)
        return std::nullopt;
    std::string_view rest(gitDirectory);
    rest.remove_prefix(dotGit + 6);
    if (rest.starts_with("modules/"))
        return std::filesystem::path(gitDirectory.substr(0, dotGit));
    if (!rest.starts_with("worktrees/"))
        return std::nullopt;
    auto slash = rest.find('/', 10);
    if (slash == std::string_view::npos || !rest.substr(slash + 1).starts_with("modules/"))
        return std::nullopt;
    // A linked worktree's admin folder names the worktree's ".git" file in "gitdir".
    auto admin = gitDirectory.substr(0, dotGit + 6 + slash);
    auto named = gitfiles::readText(admin + "/gitdir");
    if (!named)
        return std::nullopt;
    auto dotGitFile = std::filesystem::path(GitClient::trimmed(*named));
    if (!dotGitFile.is_absolute())
        return std::nullopt;
    return dotGitFile.parent_path();
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Why "core.bare" or "core.worktree" is refused where it stands; none when it passes there.
std::optional<std::string> layoutRefusal(const GitConfigEntry& entry,
                                         const RepositoryConfigCheck::Layout& layout) {
    if (entry.key == "core.bare") {
        auto bare = boolean(entry.value);
        if (bare == false || (bare == true && layout.mayBeBare))
            return std::nullopt;
        return std::string("declares a repository with a working tree bare");
    }
    // A submodule's repository, kept in its superproject's git directory, names the submodule's
    // checkout: that is the one place the setting may point to.
    const char* outside = "moves the working tree that git writes into outside the repository";
    if (entry.scope != "local" || !entry.value || entry.value->empty())
        return std::string(outside);
    auto checkout = superprojectCheckout(layout.commonDirectory);
    if (!checkout)
        return std::string(outside);
    std::filesystem::path named(*entry.value);
    if (named.is_relative())
        named = std::filesystem::path(layout.commonDirectory) / named;
    // Links are followed as git would follow them.
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(named, error);
    auto top = error ? std::filesystem::path() : std::filesystem::weakly_canonical(*checkout, error);
    if (error || !isWithin(real, top) || isWithin(real, top / ".git"))
        return std::string(outside);
    return std::nullopt;
}

} // namespace

std::optional<std::string> RepositoryConfigCheck::notInert(const GitConfigEntry& entry,
                                                           const Layout& layout) {
    if (entry.key == "core.bare" || entry.key == "core.worktree")
        return layoutRefusal(entry, layout);
    auto section = entry.section();
    auto name = entry.name();
    // An empty subsection ("branch..remote") still makes a key of its own.
    bool named = entry.key.find('.') != entry.key.rfind('.');
    for (const auto& setting : inertSettings)
        if (section == setting.section && name == setting.name && named == setting.named)
            return std::nullopt;
    return std::string("is not one of the settings known to be harmless for git run as you");
}

} // namespace corvanta
