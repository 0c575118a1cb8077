#pragma once

// Resolving the EditorConfig properties of one file from the ".editorconfig" files above it.
// Pure and never failing: what it does not understand it ignores.

#include "CorvantaDomain/Text/EditorConfigFile.h"
#include "CorvantaDomain/Text/EditorConfigSettings.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvanta::EditorConfig {

// `files` are nearest directory first; files after the first root file are ignored, and nearer
// files and later sections override what came before.
EditorConfigSettings settingsForPath(std::string_view path, const std::vector<EditorConfigFile>& files);

// Whether a section glob applies to a path given relative to the glob's file. A pattern with a "/"
// sees the whole relative path, one without sees only the file name.
bool matches(std::string_view glob, std::string_view path);

// The limits of one section header, which comes from a cloned repository: a longer header, or one
// that expands to more patterns or more bytes in all, matches nothing.
inline constexpr std::size_t maxHeaderLength = 4096;
inline constexpr std::size_t maxExpandedPatterns = 4096;
inline constexpr std::size_t maxExpandedBytes = 1 << 20;
// The patterns a glob stands for after brace expansion ({a,b} gives a and b; no nesting, no ranges).
std::vector<std::string> expanded(std::string_view glob);

// The path with the directory taken off its front; a path outside the directory stays whole.
std::string_view pathRelativeTo(std::string_view path, std::string_view directory);

} // namespace corvanta::EditorConfig
