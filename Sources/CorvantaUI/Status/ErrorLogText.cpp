/*
 * Turns log entries into a formatted text document, newest first, with a blank line between them.
 * Each entry becomes an optional failure mark, its time and its message. The message is rendered
 * from its markup first, and links and bold are then located in that rendered text, so all offsets
 * refer to the same string. The text is inserted in runs that each carry one format.
 */
#include "CorvantaUI/Status/ErrorLogText.h"

#include "CorvantaDomain/Text/MessageLinks.h"
#include "CorvantaDomain/Text/MessageMarkup.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <set>

namespace corvanta::ErrorLogText {

namespace {

// Ranges are half-open: 3 to 5 holds 3 and 4 but not 5.
bool inside(const std::vector<MessageRange>& ranges, std::size_t begin) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const MessageRange& range) { return range.begin <= begin && begin < range.end; });
}

void appendMessage(QTextCursor& cursor, const ErrorLog::Entry& entry, const Fonts& fonts,
                   const QPalette& palette) {
    auto rendered = MessageMarkup::rendered(entry.message);
    const auto& text = rendered.text;
    std::size_t boldEnd = 0;
    // The 2 counts the ": " after the name, which must match but stays outside the bold part:
    // "app: failed" gives a boldEnd of 3.
    if (entry.repository && text.compare(0, entry.repository->size() + 2, *entry.repository + ": ") == 0)
        boldEnd = entry.repository->size();
    auto links = MessageLinks::links(text);

    // Every place where the format may change becomes a cut, sorted and without duplicates, so
    // testing a run's first byte settles the whole run. For "app: see x" with a code span from 9
    // to 10, the cuts 0, 3, 9 and 10 give three runs. An empty text leaves a single cut and no
    // run.
    std::set<std::size_t> cuts{0, text.size(), boldEnd};
    for (const auto& span : rendered.codeSpans)
        cuts.insert({span.begin, span.end});
    for (const auto& link : links)
        cuts.insert({link.range.begin, link.range.end});

    for (auto it = cuts.begin(); it != cuts.end() && std::next(it) != cuts.end(); ++it) {
        auto begin = *it, end = *std::next(it);
        // Skips a run whose end lies past the text, which would read beyond its buffer.
        if (begin >= end || end > text.size())
            continue;
        QTextCharFormat format;
        format.setForeground(palette.color(QPalette::Text));
        // Code wins over bold where the two overlap.
        if (inside(rendered.codeSpans, begin))
            format.setFont(fonts.name);
        else if (begin < boldEnd)
            format.setFont(fonts.bold);
        else
            format.setFont(fonts.prose);
        for (const auto& link : links)
            if (link.range.begin <= begin && begin < link.range.end) {
                format.setAnchor(true);
                format.setAnchorHref(QString::fromStdString(link.url));
                // Colour and underline come after the general colour and font, since setFont also
                // sets the underline and would undo it.
                format.setForeground(palette.color(QPalette::Link));
                format.setFontUnderline(true);
            }
        // Offsets count UTF-8 bytes, not QString characters, so each run is cut from the bytes
        // before conversion.
        cursor.insertText(QString::fromUtf8(text.data() + begin, static_cast<qsizetype>(end - begin)),
                          format);
    }
}

} // namespace

const Fonts& Fonts::system() {
    // Built on the first call and kept, so later calls return the same fonts.
    static const Fonts fonts = [] {
        auto callout = preferredFont(TextStyle::callout).pointSize;
        Fonts made;
        made.prose = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        made.prose.setPointSizeF(callout);
        made.bold = made.prose;
        made.bold.setBold(true);
        made.time = made.prose;
        made.time.setPointSizeF(preferredFont(TextStyle::caption).pointSize);
        made.name = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        made.name.setPointSizeF(callout);
        made.name.setWeight(QFont::Normal);
        return made;
    }();
    return fonts;
}

QString timeText(Date date, const QLocale& locale) {
    // The locale's long time pattern without its time-zone field.
    auto pattern = locale.timeFormat(QLocale::LongFormat);
    // Takes the spaces and brackets around the zone too: "HH:mm:ss (t)" becomes "HH:mm:ss".
    // Trimming then handles a zone that stood in front.
    pattern.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    pattern = pattern.trimmed();
    // Rounding down keeps times before 1970 in order: -0.5 ms becomes -1, where a plain cast would
    // give 0.
    auto moment = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor(date.secondsSince1970 * 1000)), QTimeZone::systemTimeZone());
    return locale.toString(moment.time(), pattern);
}

QImage failureMark(int height, const QPalette& palette) {
    return SymbolIcons::pixmap("exclamationmark.triangle.fill", height, InterfaceColors::red(palette))
        .toImage();
}

std::unique_ptr<QTextDocument> attributed(const std::vector<ErrorLog::Entry>& entries, const Fonts& fonts,
                                          const QPalette& palette) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(fonts.prose);
    QTextCursor cursor(document.get());
    QImage mark = failureMark(QFontMetrics(fonts.prose).height() - 2, palette);
    // The document finds the image by this name when drawing. A null mark is neither registered
    // nor inserted below.
    if (!mark.isNull())
        document->addResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(failureMarkName)), mark);
    bool first = true;
    // Walks backwards because the log appends new entries at the end.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Inserted before each entry but the first, so no blank line trails the last. The empty
        // format keeps a link's look from running into the gap.
        if (!first)
            cursor.insertText(QStringLiteral("\n\n"), QTextCharFormat());
        first = false;
        if (it->isError && !mark.isNull()) {
            QTextImageFormat image;
            image.setName(QString::fromLatin1(failureMarkName));
            image.setWidth(mark.width());
            image.setHeight(mark.height());
            image.setToolTip(QStringLiteral("Failure"));
            image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(image);
            // A fresh format keeps the image's properties off the space that follows it.
            QTextCharFormat space;
            space.setFont(fonts.prose);
            cursor.insertText(QStringLiteral(" "), space);
        }
        QTextCharFormat time;
        time.setFont(fonts.time);
        time.setForeground(InterfaceColors::secondaryLabel(palette));
        cursor.insertText(timeText(it->date) + QLatin1Char(' '), time);
        appendMessage(cursor, *it, fonts, palette);
    }
    return document;
}

} // namespace corvanta::ErrorLogText
