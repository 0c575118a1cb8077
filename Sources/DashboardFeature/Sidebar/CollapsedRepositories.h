#pragma once

#include <QString>
#include <vector>

// The collapsed repositories of the sidebar as the user default stores them: repository paths, one a
// line. A path matches only as a whole line; empty lines are skipped, nothing is trimmed.
namespace corvanta::CollapsedRepositories {

inline constexpr const char* defaultsKey = "collapsedRepositories";

std::vector<QString> lines(const QString& text);
bool contains(const QString& text, const QString& path);
// The text with the path's membership flipped, written as the whole set sorted by Unicode scalar
// values and joined by single line feeds.
QString toggled(const QString& text, const QString& path);

} // namespace corvanta::CollapsedRepositories
