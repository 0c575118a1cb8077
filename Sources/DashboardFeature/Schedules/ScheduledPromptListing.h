#pragma once

#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"

#include <QLocale>
#include <string>
#include <vector>

namespace corvanta::ScheduledPromptListing {

// The repositories the schedules page offers: the sidebar's, those the stored prompts name and the
// chosen one (when not empty), each once, in Unicode scalar order of the full paths.
std::vector<std::string> repositoryPaths(const std::vector<RepositoryGroup>& groups,
                                         const std::vector<ScheduledPrompt>& prompts,
                                         const std::string& chosen);

// The prompts of exactly that repository path, by name as a file browser orders names in the locale
// (case-insensitive, numbers by value); prompts whose names compare equal keep their stored order.
std::vector<ScheduledPrompt> repositoryPrompts(const std::vector<ScheduledPrompt>& prompts,
                                               const std::string& repositoryPath, const QLocale& locale);

} // namespace corvanta::ScheduledPromptListing
