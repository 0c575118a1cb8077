/*
 * Turns stored schedule values into the words shown for them. The functions keep no state between
 * calls: locale, time zone and running prompt come in as arguments, so the same input gives the
 * same text. rowStatus combines the others' date texts with the prompt's run record.
 */
#include "DashboardFeature/Schedules/ScheduledPromptText.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace corvanta::ScheduledPromptText {

namespace {

// The locale's long date without its weekday and with the month abbreviated: "MMM d, yyyy" in
// American English, "d. MMM yyyy" in German. Qt offers no abbreviated date style of its own.
QString abbreviatedDatePattern(const QLocale& locale) {
    // "dddd, MMMM d, yyyy" loses "dddd, " and then becomes "MMM d, yyyy". The anchored patterns
    // run first because they also take the separators beside the weekday; the last one removes
    // only the word itself.
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression leadingWeekday(QStringLiteral("^dddd[\\s,\\x{060C}]*"));
    static const QRegularExpression trailingWeekday(QStringLiteral("[\\s,\\x{060C}]*dddd$"));
    static const QRegularExpression anyWeekday(QStringLiteral("dddd"));
    pattern.remove(leadingWeekday);
    pattern.remove(trailingWeekday);
    pattern.remove(anyWeekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return pattern.trimmed();
}

} // namespace

QString weekdayLabel(std::int64_t weekday, const QLocale& locale) {
    // Qt counts from Monday (1) to Sunday (7).
    if (weekday < 1 || weekday > 7)
        return QString::number(weekday);
    // Sunday moves from 1 to 7 and the other days down by one: 2 becomes 1, 7 becomes 6.
    int qtDay = weekday == 1 ? 7 : static_cast<int>(weekday) - 1;
    return locale.dayName(qtDay, QLocale::LongFormat);
}

QString dateText(Date date, const QLocale& locale, const QTimeZone& zone) {
    // Rounded, not truncated: 59.9999999 seconds becomes 60000 ms and shows the next minute, not
    // the one before.
    auto milliseconds = static_cast<qint64>(std::llround(date.secondsSince1970 * 1000));
    QDateTime moment = QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
    return locale.toString(moment.date(), abbreviatedDatePattern(locale)) + QLatin1Char(' ') +
           locale.toString(moment.time(), locale.timeFormat(QLocale::ShortFormat));
}

// "/work/app//" gives "app", "/" stays "/", and an empty path stays empty.
QString folderName(const std::string& path) {
    std::string_view rest = path;
    while (rest.size() > 1 && rest.back() == '/')
        rest.remove_suffix(1);
    auto slash = rest.rfind('/');
    if (slash != std::string_view::npos && rest.size() > 1)
        rest.remove_prefix(slash + 1);
    return QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));
}

// The frequency's raw value is shown as it is, without translation.
QString summary(const ScheduledPrompt& prompt) {
    auto frequency = rawValue(prompt.schedule.frequency);
    auto agent = displayName(prompt.agent);
    return QString::fromUtf8(frequency.data(), static_cast<qsizetype>(frequency.size())) +
           QStringLiteral(" \u00B7 ") + QString::fromUtf8(agent.data(), static_cast<qsizetype>(agent.size()));
}

// The running prompt is tested first because runDue stores an interrupted error before it
// launches; otherwise a starting run would show as failed. The next run is worked out separately,
// so a failed prompt still shows one. An enabled prompt without a next run counts as paused too.
RowStatus rowStatus(const ScheduledPrompt& prompt, const std::optional<std::string>& runningID,
                    const QLocale& locale, const QTimeZone& zone) {
    RowStatus status;
    if (runningID && *runningID == prompt.id) {
        status.kind = RowStatus::Kind::starting;
        status.text = QString::fromUtf8(startingText);
    } else if (prompt.lastError) {
        status.kind = RowStatus::Kind::failed;
        status.text = QString::fromStdString(*prompt.lastError);
    } else if (prompt.lastRun) {
        status.kind = RowStatus::Kind::lastStarted;
        status.text = QStringLiteral("Last started: ") + dateText(*prompt.lastRun, locale, zone);
        status.help = QString::fromStdString(prompt.lastSession.value_or(std::string()));
    }
    if (prompt.isEnabled && prompt.nextRun) {
        status.next = QStringLiteral("Next: ") + dateText(*prompt.nextRun, locale, zone);
    } else {
        status.next = QString::fromLatin1(pausedText);
        status.paused = true;
    }
    return status;
}

} // namespace corvanta::ScheduledPromptText
