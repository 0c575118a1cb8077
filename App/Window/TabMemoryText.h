#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace corvanta::TabMemoryText {

// The window's remembered tab per worktree and its set of centre-editor worktrees are stored as
// plain text: sorted lines joined by line feeds, a map's line being key, tab, value. The format has
// no escaping, so a text holding a tab or a line feed (or an empty one) cannot be stored faithfully:
// such entries are left out of the written text and live in memory only.

// "worktreeTabs": lines split on line feeds and then on tabs, empty pieces dropped; the first piece
// maps to the last, a line whose key equals its value is skipped, a later key replaces an earlier one.
std::map<std::string, std::string> decodeTabs(std::string_view text);
std::string encodeTabs(const std::map<std::string, std::string>& tabs);

// "centreEditorWorktrees": one path a line, empty lines dropped.
std::set<std::string> decodeLines(std::string_view text);
std::string encodeLines(const std::set<std::string>& lines);

// Whether a text can stand in the stored formats as it is.
bool isStorable(std::string_view text);

} // namespace corvanta::TabMemoryText
