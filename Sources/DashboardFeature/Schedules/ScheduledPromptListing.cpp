#include "DashboardFeature/Schedules/ScheduledPromptListing.h"

#include <QCollator>
#include <algorithm>

namespace corvanta::ScheduledPromptListing {

std::vector<std::string> repositoryPaths(const std::vector<RepositoryGroup>& groups,
                                         const std::vector<ScheduledPrompt>& prompts,
                                         const std::string& chosen) {
    std::vector<std::string> paths;
    for (const auto& group : groups)
        paths.push_back(group.repository.path);
    for (const auto& prompt : prompts)
        paths.push_back(prompt.repositoryPath);
    if (!chosen.empty())
        paths.push_back(chosen);
    // UTF-8 bytes compared as unsigned bytes order the texts as their Unicode scalars do; UTF-16
    // order would not (a character beyond the first plane would sort before U+E000…U+FFFF).
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

std::vector<ScheduledPrompt> repositoryPrompts(const std::vector<ScheduledPrompt>& prompts,
                                               const std::string& repositoryPath, const QLocale& locale) {
    struct Entry {
        QString name;
        const ScheduledPrompt* prompt;
    };
    std::vector<Entry> entries;
    for (const auto& prompt : prompts)
        if (prompt.repositoryPath == repositoryPath)
            entries.push_back({QString::fromStdString(prompt.name), &prompt});
    // Qt's collator compares the C locale's texts code by code, ignoring case and number modes; the
    // root order (English's) keeps the file-browser order there too.
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return collator.compare(a.name, b.name) < 0; });
    std::vector<ScheduledPrompt> listed;
    listed.reserve(entries.size());
    for (const auto& entry : entries)
        listed.push_back(*entry.prompt);
    return listed;
}

} // namespace corvanta::ScheduledPromptListing
