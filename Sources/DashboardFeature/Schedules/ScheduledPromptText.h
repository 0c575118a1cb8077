#pragma once

#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// The words the schedules page and the editor sheet show for a prompt, worked out apart from the
// widgets so that the rules can be checked in every state and locale.
namespace ScheduledPromptText {

// The weekday a stored weekday number names in the locale: 1 is Sunday, 2 Monday, … 7 Saturday.
QString weekdayLabel(std::int64_t weekday, const QLocale& locale);

// A date with the month abbreviated and the time to the minute, in the locale and time zone given.
QString dateText(Date date, const QLocale& locale, const QTimeZone& zone);

// The folder name of a repository path, as the repository picker shows it.
QString folderName(const std::string& path);

// "Daily · Claude": the frequency and the agent.
QString summary(const ScheduledPrompt& prompt);

// What a row says about its prompt's runs.
struct RowStatus {
    enum class Kind { none, starting, failed, lastStarted };
    Kind kind = Kind::none;
    QString text; // empty for `none`
    QString help; // the last session, for `lastStarted`
    QString next; // "Next: …" or "Paused"
    bool paused = false;

    bool operator==(const RowStatus&) const = default;
};
RowStatus rowStatus(const ScheduledPrompt& prompt, const std::optional<std::string>& runningID,
                    const QLocale& locale, const QTimeZone& zone);

inline constexpr const char* startingText = "Starting agent\u2026";
inline constexpr const char* pausedText = "Paused";

} // namespace ScheduledPromptText

} // namespace corvanta
