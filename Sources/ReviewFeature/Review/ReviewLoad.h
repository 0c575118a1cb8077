#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaDomain/Diffs/DiffFile.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

enum class ReviewScope { uncommitted, lastCommit, upstream, branch };

// The storage name of a scope: its case name.
std::string storageName(ReviewScope scope);
// Exact, case-sensitive; none for any other text.
std::optional<ReviewScope> reviewScopeFromStorageName(const std::string& name);

// What the git reads of one review load found, gathered off the main thread and applied by the model
// afterwards. A field left absent was not reached (or is not the load's to change); `error` is the
// failure that stopped the reads, with every field before it kept, as the model must show them.
struct ReviewLoad {
    std::optional<std::string> branch;
    bool hasUpstream = false;
    std::optional<bool> showsUncommitted;
    std::optional<std::vector<std::string>> branchCommits;
    std::optional<std::string> localReviewContext;
    // The not-pushed and no-base sentences.
    std::optional<std::string> status;
    // A finished last-commit load: HEAD's hash (none when unread) and its message.
    bool loadedLastCommit = false;
    std::optional<std::string> lastCommitHash;
    std::optional<std::vector<DiffFile>> files;
    // With the uncommitted files: what the reading of them read, which a commit from the review holds.
    std::optional<GitClient::ReviewedFiles> reviewed;
    // The message of the loaded commit, or of HEAD after an upstream or branch load.
    std::optional<std::string> message;
    std::exception_ptr error;

    // The reads of a scope: the checked-out branch, its upstream flag, the scope's own reads and, for
    // the upstream and branch scopes, HEAD's message. Blocking; never throws.
    static ReviewLoad readScope(const GitClient& git, const std::string& worktreePath, ReviewScope scope,
                                bool ignoringWhitespace,
                                const std::function<std::optional<std::string>()>& baseRef);
    static ReviewLoad readCommit(const GitClient& git, const std::string& worktreePath,
                                 const std::string& hash, bool ignoringWhitespace);
    static ReviewLoad readStackEntry(const GitClient& git, const std::string& worktreePath,
                                     const std::string& parent, const std::string& branch,
                                     bool ignoringWhitespace);
};

// The revisions of a commit list: the first word of every line but the last (the commit the work
// builds on); empty with fewer than two lines.
std::vector<std::string> reviewedRevisions(const std::vector<std::string>& commitLines);

inline constexpr const char* notPushedSentence = "This branch has not been pushed yet.";
inline constexpr const char* noBaseSentence = "No base branch to diff against.";

} // namespace corvanta
