#pragma once

// Checks on outside text (branch names from GitHub and the state document, refs, remote names,
// paths) before it becomes a git argument, so that none of it can be read as an option.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// A branch name, ref, remote name or path that git must not see.
class GitInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace gitinput {

// A full ref name as `git check-ref-format` accepts it (without --allow-onelevel).
bool isValidRefName(std::string_view name);
// A branch name as `git check-ref-format --branch` accepts it.
bool isValidBranchName(std::string_view name);
// A remote name git itself would accept ("origin", "fork-2").
bool isValidRemoteName(std::string_view name);
// A revision, range or ref that git reads as such and never as an option.
bool isValidRevision(std::string_view revision);
// A path argument that cannot pass for an option.
bool isValidPath(std::string_view path);

// A full object name as rev-parse prints it: 40 (SHA-1) or 64 (SHA-256) hexadecimal digits.
bool isObjectName(std::string_view text);

// The same checks, throwing GitInputError with a message for the user.
void requireBranchName(std::string_view name);
void requireRemoteName(std::string_view name);
void requireRevision(std::string_view revision);
void requirePath(std::string_view path);

// The words of a checkout of the branch in the worktree: "checkout" and the name, followed by "--"
// when a file or folder of that name is there. Without it git would take a name that is no branch
// for a path and restore that file, discarding its uncommitted changes.
std::vector<std::string> branchCheckoutWords(const std::string& branch, const std::string& worktreePath);

} // namespace gitinput

} // namespace corvanta
