#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <QColor>
#include <QFont>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace corvanta {

// The platform's text styles, large title down to the second caption.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2
};

// A text style's own font on this desktop: its point size and whether it is bold. The sizes follow the
// desktop's general font, which stands for the body style; the others keep their usual proportions to it.
struct PreferredFont {
    double pointSize = 0;
    bool bold = false;
};
PreferredFont preferredFont(TextStyle style);

// Whether a face of that family name is installed.
bool hasFace(const std::string& name);

class ObservableDefaults;

// The ten settings keys of the font styles: a face name and a size for each.
const std::vector<std::string>& fontKeys();
// Calls `changed` on the main thread after each change of a font setting, while `context` lives, so
// views redraw with the new fonts at once.
void onFontChange(ObservableDefaults& defaults, const QObject* context, std::function<void()> changed);

// Interface text: labels, headings, captions, messages. A chosen size is the body size; every text
// style moves by the same difference. Reads "interfaceFontName" and "interfaceFontSize" at each call.
class InterfaceStyle {
public:
    explicit InterfaceStyle(const UserDefaults& defaults) : defaults_(&defaults) {}

    static double defaultPointSize(); // the body style's size

    std::string fontName() const;
    double fontSize() const;
    // The chosen size (at least 1) less the body size; 0 when none is chosen.
    double difference() const;

    QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
               bool monospaced = false) const;
    QFont appKitFont(TextStyle style, bool bold = false, bool monospaced = false) const;
    QFont systemFont(double size) const;

private:
    const UserDefaults* defaults_;
};

// Code and terminals.
class CodeStyle {
public:
    explicit CodeStyle(const UserDefaults& defaults) : defaults_(&defaults) {}

    static constexpr double defaultPointSize = 13;
    static constexpr const char* defaultFontName = "SFMono-Regular";

    // The named face at the size (13 when 0 or less), else the default face, else the monospaced system font.
    static QFont resolve(const std::string& name, double size);
    // Read straight from the store at the moment of the call.
    static QFont nsFont(const UserDefaults& defaults);
    static double pointSize(const UserDefaults& defaults);

    QFont font() const;
    // Visible whitespace in code views.
    static QColor whitespaceColour(const QPalette& palette);
    // The editor's whitespace marks, fainter than the review's visible whitespace.
    static QColor whitespaceNSColour(const QPalette& palette);

private:
    const UserDefaults* defaults_;
};

// Worktree and branch names.
class NameStyle {
public:
    explicit NameStyle(const UserDefaults& defaults) : defaults_(&defaults) {}
    static double defaultPointSize(); // the callout style's size
    QFont font() const;               // callout-based
    QFont small() const;              // caption-based, moved by the same difference
    QFont appKitFont() const;         // the chosen face, else the monospaced system font

private:
    const UserDefaults* defaults_;
};

// The utility pane's tabs and the shell tabs.
class TabStyle {
public:
    explicit TabStyle(const UserDefaults& defaults) : defaults_(&defaults) {}
    static double defaultPointSize(); // the callout style's size
    QFont font() const;
    QFont badge() const; // caption-based, bold

private:
    const UserDefaults* defaults_;
};

// Repository headings in the sidebar; a chosen size is the heading size itself.
class RepositoryStyle {
public:
    explicit RepositoryStyle(const UserDefaults& defaults) : defaults_(&defaults) {}
    static double defaultPointSize(); // the subheadline style's size
    QFont font() const;               // semibold

private:
    const UserDefaults* defaults_;
};

} // namespace corvanta
