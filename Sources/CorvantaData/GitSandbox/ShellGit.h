#pragma once

// The git of the shell tabs. A shell tab is the user's own login shell, and git in a repository of
// the shared workspace runs programs that the agent's files name (core.fsmonitor, a filter chosen by
// .gitattributes, diff.external, core.pager, hooks and the rest). So the tab's PATH starts with a
// folder of this account's whose `git` runs git there as the sandbox account, through the sandbox's
// runner as the git server does: those programs then run with the agent's own authority, never the
// user's. Outside the workspace it is the system's git.

#include <string>
#include <string_view>
#include <vector>

namespace corvanta::shellgit {

// The program's text (a POSIX shell script). It takes the sandbox road (`sandboxWords`: sudo's words
// up to and with the sandbox runner's profile) whenever the working folder lies in
// `sharedWorkspace`, and whenever git is pointed at a repository by -C, --git-dir, --work-tree,
// GIT_DIR or GIT_WORK_TREE, wherever they point. git's options before the command are read as git
// reads them, each with the word it takes; an option git does not know takes the sandbox road too.
std::string program(const std::vector<std::string>& sandboxWords, const std::string& sharedWorkspace);

// Writes `program` as `folder`/git, replacing any earlier one in one step, with the folder made (or
// kept) private to this account; the folder. Throws std::system_error, and std::runtime_error when
// the folder is a link or another account's.
std::string install(const std::string& folder, std::string_view program);

} // namespace corvanta::shellgit
