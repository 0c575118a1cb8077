/*
 * Reads and rewrites a set of repository paths kept as one text, a path a line. The functions hold
 * no state: contains() and toggled() both split the text through lines(), and the caller stores
 * what toggled() returns.
 */
#include "DashboardFeature/Sidebar/CollapsedRepositories.h"

#include <QStringList>
#include <algorithm>

namespace corvanta::CollapsedRepositories {

std::vector<QString> lines(const QString& text) {
    std::vector<QString> found;
    for (const auto& line : text.split(QChar(u'\n'), Qt::SkipEmptyParts))
        found.push_back(line);
    return found;
}

bool contains(const QString& text, const QString& path) {
    const auto all = lines(text);
    return std::find(all.begin(), all.end(), path) != all.end();
}

// Removing drops every copy of the path, and adding also clears duplicates already in the text.
// With lines b, a, b, toggling c gives a, b, c, while toggling a leaves a single b.
QString toggled(const QString& text, const QString& path) {
    auto all = lines(text);
    const auto present = std::find(all.begin(), all.end(), path);
    if (present != all.end())
        all.erase(std::remove(all.begin(), all.end(), path), all.end());
    else
        all.push_back(path);
    // UTF-16 order puts characters beyond the first plane before some of the first; scalar order does not.
    std::vector<std::pair<QList<uint>, QString>> keyed;
    for (auto& line : all)
        keyed.emplace_back(line.toUcs4(), line);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // std::unique drops only neighbours, so it has to follow the sort, which brings equal lines
    // together.
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [](const auto& a, const auto& b) { return a.second == b.second; }),
                keyed.end());
    QStringList joined;
    for (auto& [key, line] : keyed)
        joined << line;
    return joined.join(QChar(u'\n'));
}

} // namespace corvanta::CollapsedRepositories
