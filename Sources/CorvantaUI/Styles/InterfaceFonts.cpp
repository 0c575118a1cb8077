/*
 * Builds fonts from the stored face names and sizes, with the desktop's own fonts as the fallback.
 * Text styles first get a size in proportion to the desktop's general font; the style classes then
 * apply the chosen size, in most cases as a difference from a base style, and pick the chosen face
 * if it is installed. Settings are read at each call, so a new font is seen as soon as a view asks
 * again. The style objects keep only a pointer to the settings store, which must outlive them.
 */
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// The usual sizes of the text styles against a body of 13 points.
double usualSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
        return 13;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::footnote:
        return 10;
    case TextStyle::caption:
        return 10;
    case TextStyle::caption2:
        return 10;
    }
    return 13;
}

// Measured once, on the first call, so a later change of the desktop font has no effect while the
// program runs. A font sized in pixels reports a point size of -1, in which case 13 is used.
double desktopBodySize() {
    static const double size = [] {
        double general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
        return general > 0 ? general : 13.0;
    }();
    return size;
}

QFont general(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Qt refuses point sizes of zero or less, and a negative difference can lead there, so every
    // builder here stops at 1 point.
    font.setPointSizeF(std::max(size, 1.0));
    return font;
}

QFont fixed(double size, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(std::max(size, 1.0));
    font.setWeight(weight);
    return font;
}

QFont face(const std::string& name, double size) {
    QFont font(QString::fromStdString(name));
    font.setPointSizeF(std::max(size, 1.0));
    return font;
}

std::string text(const UserDefaults& defaults, const char* key, const std::string& unset) {
    return defaults.string(key).value_or(unset);
}

// The difference of a chosen size from a base size, for the name and tab rules.
double chosenDifference(double chosen, double base) {
    // A size of 0 or less means none was chosen and moves nothing.
    return chosen > 0 ? chosen - base : 0;
}

QFont resolvedNameOrTab(const std::string& name, double chosen, TextStyle style, double pointSize) {
    // The difference is taken from the callout size even when the style is caption, so small text
    // moves together with the main text. With a callout of 12 and a caption of 10, a chosen 15
    // gives 3 and the caption becomes 13.
    double difference = chosenDifference(chosen, preferredFont(TextStyle::callout).pointSize);
    double size = std::max(pointSize + difference, 1.0);
    // An installed face is used even when no size was chosen; a missing one falls through to the
    // general font, which still honours the chosen size.
    if (!name.empty() && hasFace(name))
        return face(name, size);
    if (chosen > 0 && difference != 0)
        return general(size);
    return general(preferredFont(style).pointSize);
}

} // namespace

PreferredFont preferredFont(TextStyle style) {
    // Doubling before rounding and halving after it gives steps of half a point. With a desktop
    // font of 10 points, callout is 9.23 and becomes 9, while caption is 7.69 and becomes 7.5.
    double size = std::round(usualSize(style) * desktopBodySize() / 13.0 * 2) / 2;
    return PreferredFont{size, style == TextStyle::headline};
}

const std::vector<std::string>& fontKeys() {
    static const std::vector<std::string> keys{
        AppSettings::interfaceFontNameKey,  AppSettings::interfaceFontSizeKey,
        AppSettings::codeFontNameKey,       AppSettings::codeFontSizeKey,
        AppSettings::repositoryFontNameKey, AppSettings::repositoryFontSizeKey,
        AppSettings::nameFontNameKey,       AppSettings::nameFontSizeKey,
        AppSettings::tabFontNameKey,        AppSettings::tabFontSizeKey};
    return keys;
}

void onFontChange(ObservableDefaults& defaults, const QObject* context, std::function<void()> changed) {
    // Each key gets its own subscription, so a new font setting reaches these listeners only if
    // its key is in fontKeys.
    for (const auto& key : fontKeys())
        defaults.onChange(key, context, changed);
}

bool hasFace(const std::string& name) {
    return !name.empty() && QFontDatabase::hasFamily(QString::fromStdString(name));
}

double InterfaceStyle::defaultPointSize() {
    return preferredFont(TextStyle::body).pointSize;
}

std::string InterfaceStyle::fontName() const {
    return text(*defaults_, AppSettings::interfaceFontNameKey, "");
}

double InterfaceStyle::fontSize() const {
    return defaults_->number(AppSettings::interfaceFontSizeKey);
}

double InterfaceStyle::difference() const {
    double chosen = fontSize();
    // With a body of 13, a chosen 15 gives 2, and a chosen 0.5 counts as 1 and gives -12.
    return chosen > 0 ? std::max(chosen, 1.0) - defaultPointSize() : 0;
}

QFont InterfaceStyle::font(TextStyle style, std::optional<QFont::Weight> weight, bool monospaced) const {
    auto preferred = preferredFont(style);
    double size = preferred.pointSize + difference();
    auto name = fontName();
    QFont result;
    // The chosen face is skipped for monospaced text, which takes only its size from the settings.
    if (!monospaced && hasFace(name)) {
        result = face(name, size);
        // The weight is touched only when one was asked for or the style is bold; an explicit
        // weight wins over the style's bold.
        if (weight || preferred.bold)
            result.setWeight(weight.value_or(QFont::Bold));
        return result;
    }
    result = general(fontSize() > 0 && difference() != 0 ? size : preferred.pointSize);
    if (preferred.bold)
        result.setWeight(QFont::Bold);
    // This replaces the font built above but carries over its size and weight, so a monospaced
    // headline stays bold. An explicit weight is applied afterwards and has the last word.
    if (monospaced)
        result = fixed(result.pointSizeF(), static_cast<QFont::Weight>(result.weight()));
    if (weight)
        result.setWeight(*weight);
    return result;
}

QFont InterfaceStyle::appKitFont(TextStyle style, bool bold, bool monospaced) const {
    auto preferred = preferredFont(style);
    double size = std::max(preferred.pointSize + difference(), 1.0);
    auto name = fontName();
    // Unlike in font(), a weight is always set here, normal when neither the caller nor the style
    // asks for bold.
    QFont::Weight weight = bold || preferred.bold ? QFont::Bold : QFont::Normal;
    if (monospaced)
        return fixed(size, weight);
    QFont result;
    if (hasFace(name))
        result = face(name, size);
    else if (!bold && (fontSize() <= 0 || difference() == 0))
        result = general(preferred.pointSize); // the style's own font
    else
        result = general(size);
    result.setWeight(weight);
    return result;
}

QFont InterfaceStyle::systemFont(double size) const {
    // The caller's size moves by the same difference as the text styles: 20 becomes 22 when 15 is
    // chosen over a body of 13.
    return general(size + difference());
}

QFont CodeStyle::resolve(const std::string& name, double size) {
    double points = size > 0 ? size : defaultPointSize;
    if (hasFace(name))
        return face(name, points);
    // Reached when the requested face is not installed; the default face is tried before the
    // system's fixed font.
    if (hasFace(defaultFontName))
        return face(defaultFontName, points);
    return fixed(points, QFont::Normal);
}

QFont CodeStyle::nsFont(const UserDefaults& defaults) {
    // A missing name is replaced by the default face here, and a size of 0 or less is replaced
    // inside resolve.
    return resolve(text(defaults, AppSettings::codeFontNameKey, defaultFontName),
                   defaults.number(AppSettings::codeFontSizeKey));
}

double CodeStyle::pointSize(const UserDefaults& defaults) {
    double stored = defaults.number(AppSettings::codeFontSizeKey);
    // The same rule as in resolve, so this number matches the size of the font that nsFont
    // returns.
    return stored > 0 ? stored : defaultPointSize;
}

QFont CodeStyle::font() const {
    return nsFont(*defaults_);
}

QColor CodeStyle::whitespaceColour(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(0.25);
    return colour;
}

QColor CodeStyle::whitespaceNSColour(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(0.18);
    return colour;
}

double NameStyle::defaultPointSize() {
    return preferredFont(TextStyle::callout).pointSize;
}

QFont NameStyle::font() const {
    return resolvedNameOrTab(text(*defaults_, AppSettings::nameFontNameKey, ""),
                             defaults_->number(AppSettings::nameFontSizeKey), TextStyle::callout,
                             defaultPointSize());
}

QFont NameStyle::small() const {
    return resolvedNameOrTab(text(*defaults_, AppSettings::nameFontNameKey, ""),
                             defaults_->number(AppSettings::nameFontSizeKey), TextStyle::caption,
                             preferredFont(TextStyle::caption).pointSize);
}

QFont NameStyle::appKitFont() const {
    double chosen = defaults_->number(AppSettings::nameFontSizeKey);
    // The sum comes to the chosen size itself, or to the callout size when none is chosen: 12 +
    // (15 - 12) is 15.
    double size = std::max(defaultPointSize() + chosenDifference(chosen, defaultPointSize()), 1.0);
    auto name = text(*defaults_, AppSettings::nameFontNameKey, "");
    if (hasFace(name))
        return face(name, size);
    return fixed(size, QFont::Normal);
}

double TabStyle::defaultPointSize() {
    return preferredFont(TextStyle::callout).pointSize;
}

QFont TabStyle::font() const {
    return resolvedNameOrTab(text(*defaults_, AppSettings::tabFontNameKey, ""),
                             defaults_->number(AppSettings::tabFontSizeKey), TextStyle::callout,
                             defaultPointSize());
}

QFont TabStyle::badge() const {
    QFont result = resolvedNameOrTab(text(*defaults_, AppSettings::tabFontNameKey, ""),
                                     defaults_->number(AppSettings::tabFontSizeKey), TextStyle::caption,
                                     preferredFont(TextStyle::caption).pointSize);
    // Set after the face is resolved, so the badge is bold with a chosen face as well as with the
    // general font.
    result.setWeight(QFont::Bold);
    return result;
}

double RepositoryStyle::defaultPointSize() {
    return preferredFont(TextStyle::subheadline).pointSize;
}

QFont RepositoryStyle::font() const {
    double chosen = defaults_->number(AppSettings::repositoryFontSizeKey);
    // The chosen size is used directly, not as a difference, so it needs no base style.
    double size = chosen > 0 ? chosen : defaultPointSize();
    auto name = text(*defaults_, AppSettings::repositoryFontNameKey, "");
    QFont result = hasFace(name) ? face(name, size) : general(size);
    result.setWeight(QFont::DemiBold);
    return result;
}

} // namespace corvanta
