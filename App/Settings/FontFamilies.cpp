/*
 * Lists the installed font families and maps stored font names onto them. fromDatabase() does the
 * slow scan and shared() keeps its result for the run; the free functions work on lists passed to
 * them, apart from defaultFamilyName(), which asks the font database itself.
 */
#include "Settings/FontFamilies.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>

namespace corvanta {
namespace {

// UTF-8 byte order is code-point order; QString's own order is by UTF-16 units.
bool codePointLess(const QString& left, const QString& right) {
    // The orders differ above U+FFFF: U+1F600 starts with the unit D83D and so sorts before U+FF5E
    // in UTF-16, but its first UTF-8 byte F0 puts it after EF.
    return left.toUtf8() < right.toUtf8();
}

QString withoutSpaces(QString text) {
    return text.remove(QLatin1Char(' '));
}

} // namespace

FontFamilies FontFamilies::fromDatabase() {
    FontFamilies families;
    families.installed = QFontDatabase::families();
    // Sorting has to come first, because std::unique removes only neighbouring duplicates.
    std::sort(families.installed.begin(), families.installed.end(), codePointLess);
    families.installed.erase(std::unique(families.installed.begin(), families.installed.end()),
                             families.installed.end());
    // Walking the sorted list keeps the fixed-pitch families in the same order without a second
    // sort.
    for (const QString& family : families.installed)
        if (QFontInfo(QFont(family, 13)).fixedPitch())
            families.monospace.push_back(family);
    return families;
}

const FontFamilies& FontFamilies::shared() {
    // The first call runs the scan, so it must come after the application object exists, as the
    // font database needs it.
    static const FontFamilies families = fromDatabase();
    return families;
}

QStringList offeredFamilies(const QStringList& base, const QString& selection, const QString& defaultName) {
    if (selection == defaultName || base.contains(selection))
        return base;
    QStringList offered = base;
    offered.push_back(selection);
    return offered;
}

QString familyOfFontName(const QString& name, const QStringList& installed) {
    if (name.isEmpty())
        return name;
    // The full name is tried before any cutting, so a family with a hyphen in its own name is
    // still found. The installed spelling is returned, whatever the case of the stored name.
    for (const QString& family : installed)
        if (family.compare(name, Qt::CaseInsensitive) == 0)
            return family;
    // A face's PostScript name is its family without spaces, then "-" and the style.
    QString prefix = withoutSpaces(name.section(QLatin1Char('-'), 0, 0));
    // "DejaVuSansMono-Bold" gives the prefix "DejaVuSansMono", which equals "DejaVu Sans Mono"
    // once its spaces are removed. A name that starts with a hyphen gives an empty prefix and
    // matches nothing.
    for (const QString& family : installed)
        if (!prefix.isEmpty() && withoutSpaces(family).compare(prefix, Qt::CaseInsensitive) == 0)
            return family;
    return name;
}

QString defaultFamilyName(const QString& defaultName, double defaultSize, bool monospaced) {
    QFont font;
    if (!defaultName.isEmpty() && QFontDatabase::hasFamily(defaultName)) {
        font = QFont(defaultName);
    } else {
        font = QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
        if (monospaced)
            font.setWeight(QFont::Normal);
    }
    // Qt accepts only point sizes above zero, so a default of 0 becomes 1.
    font.setPointSizeF(std::max(defaultSize, 1.0));
    QString family = font.family();
    if (!family.isEmpty())
        return family;
    return monospaced ? QStringLiteral("System Monospaced") : QStringLiteral("System");
}

} // namespace corvanta
