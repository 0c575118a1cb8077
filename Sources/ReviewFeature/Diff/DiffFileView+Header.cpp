/*
 * Builds the strings and picks the choices that the header row and hunk blocks of a changed file
 * are made from. Each function is static and works from its arguments alone, so a caller needs no
 * filled-in DiffFileView.
 */
#include "ReviewFeature/Diff/DiffFileView.h"

namespace corvanta {

QString DiffFileView::copyText(const DiffHunk& hunk) {
    QString text;
    for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
        if (index > 0)
            text += u'\n';
        text += QString::fromStdString(hunk.lines[index].content);
    }
    return text;
}

QString DiffFileView::hunkHeaderText(const DiffHunk& hunk) {
    return QStringLiteral("@@ -%1 +%2 @@").arg(hunk.oldStart).arg(hunk.newStart);
}

// FindTarget::identity joins path and index the same way, for example "src/a.cpp#2", so the two
// must change together for a find target to name its hunk.
std::string DiffFileView::hunkIdentity(const std::string& path, std::int64_t hunkIndex) {
    return path + "#" + std::to_string(hunkIndex);
}

std::optional<QString> DiffFileView::commitTickHelp(bool isReadOnly, bool showsUncommitted,
                                                    ReviewScope scope) {
    // Read-only wins over the other two inputs, and uncommitted changes win over the scope.
    if (isReadOnly)
        return std::nullopt;
    if (showsUncommitted)
        return QStringLiteral("Include this file in the next commit");
    if (scope == ReviewScope::lastCommit)
        return QStringLiteral("Keep this file in the last commit");
    return std::nullopt;
}

DiffFileView::FileAction DiffFileView::fileAction(bool showsUncommitted, bool isNew) {
    if (!showsUncommitted)
        return FileAction::none;
    return isNew ? FileAction::remove : FileAction::reset;
}

QString DiffFileView::oneLinePath(const std::string& path) {
    QString shown = QString::fromStdString(path);
    // One unit is replaced by one unit, so the length stays the same and surrogate pairs pass
    // through untouched.
    for (auto& character : shown) {
        const char16_t unit = character.unicode();
        if (unit == u'\n')
            character = QChar(0x2424); // ␤
        else if (unit == u'\r')
            character = QChar(0x240D); // ␍
        else if (unit == u'\t')
            character = QChar(0x2409); // ␉
        else if (unit < 0x20 || unit == 0x7F || unit == 0x2028 || unit == 0x2029)
            character = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

} // namespace corvanta
