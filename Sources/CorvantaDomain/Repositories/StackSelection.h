#pragma once

// The branch of a worktree's stack the user last chose, kept in the user defaults under
// "stackSelection#" and the stack key (the worktree's path), so every view of the worktree shares it
// and it outlives the process.

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <optional>
#include <string>

namespace corvanta::StackSelection {

std::string defaultsKey(const std::string& key);
std::optional<std::string> branch(const UserDefaults& defaults, const std::string& key);
// Stores the branch, or removes the entry when `branch` is absent.
void remember(UserDefaults& defaults, const std::optional<std::string>& branch, const std::string& key);

} // namespace corvanta::StackSelection
