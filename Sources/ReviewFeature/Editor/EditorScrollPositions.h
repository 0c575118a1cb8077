#pragma once

// Where each file was left scrolled in the editor, kept across launches as a short most-recently-used
// list under one settings key: newest first, one entry per path, at most 200 entries. Paths are
// compared as given (case matters, nothing is normalised).
//
// The stored list is a JSON array of {"path", "across", "down"}. The text view scrolls by its scroll
// bars, so "across" and "down" hold scroll-bar values; the vertical one counts lines of the text view
// rather than points. Nothing else reads the list.

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <QPointF>
#include <cstddef>
#include <optional>
#include <string>

namespace corvanta::EditorScrollPositions {

inline constexpr const char* key = "editorScrollPositions";
inline constexpr std::size_t limit = 200;

// The remembered point of a path; none when there is none or the stored list does not read.
std::optional<QPointF> position(const std::string& path, const UserDefaults& defaults);

// Makes the point the newest entry of the path and writes the list back. A stored list that does not
// read is replaced by one holding only this entry.
void remember(QPointF point, const std::string& path, UserDefaults& defaults);

} // namespace corvanta::EditorScrollPositions
