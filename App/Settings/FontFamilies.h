#pragma once

#include <QString>
#include <QStringList>

namespace corvanta {

// The font families a font picker offers: every installed family in plain code-point order, and the
// fixed-pitch ones among them in the same order.
struct FontFamilies {
    QStringList installed;
    QStringList monospace;

    // Asks the font database; one 13-point font per family, so slow with many fonts installed.
    static FontFamilies fromDatabase();
    // Built once per run, on first use: a family installed later shows after the next start.
    static const FontFamilies& shared();
};

// `base`, with `selection` appended when it is neither the default nor one of them, so a stored
// family that is no longer installed stays selectable.
QStringList offeredFamilies(const QStringList& base, const QString& selection, const QString& defaultName);

// The family a stored font name stands for: the family itself, the family of a PostScript-style face
// name ("DejaVuSansMono-Bold"), else the name as it is.
QString familyOfFontName(const QString& name, const QStringList& installed);

// What the default row of a picker calls the group's own font.
QString defaultFamilyName(const QString& defaultName, double defaultSize, bool monospaced);

} // namespace corvanta
