/*
 * Checks the fonts that the interface's text styles produce from the desktop's general font and
 * the user's stored settings. Expected sizes come from one table passed through onThisDesktop, so
 * the tests hold on desktops with different font sizes. Each test fills an in-memory settings
 * store, builds a style on it and reads back size, weight, face or pitch; the last one checks
 * which changes to the store reach a listener.
 */
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <cmath>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;

namespace {

// Each style's size against a body of 13 points, with whether it is bold.
struct Usual {
    TextStyle style;
    double points;
    bool bold;
};
const std::vector<Usual> usualSizes{
    {TextStyle::largeTitle, 26, false}, {TextStyle::title, 22, false},    {TextStyle::title2, 17, false},
    {TextStyle::title3, 15, false},     {TextStyle::headline, 13, true},  {TextStyle::subheadline, 11, false},
    {TextStyle::body, 13, false},       {TextStyle::callout, 12, false},  {TextStyle::footnote, 10, false},
    {TextStyle::caption, 10, false},    {TextStyle::caption2, 10, false},
};

// A style's size on this desktop. The sizes follow the desktop's general font, which stands for the
// body style, so that text keeps the size the user set for the desktop; the table's sizes hold for a
// body of 13 points and scale with it, to the nearest half point.
double onThisDesktop(double points) {
    double body = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    // Qt reports -1 when the font's size was set in pixels; the table's own body size then stands
    // in, and sizes stay unscaled.
    if (body <= 0)
        body = 13;
    // Doubling before rounding and halving after gives steps of half a point: with a body of 11,
    // the 15-point style is 12.69, doubled 25.38, rounded 25, so 12.5.
    return std::round(points * body / 13 * 2) / 2;
}

// An installed face that is not the fixed-pitch one.
std::string someFace() {
    // The fixed face is skipped so that a test can tell the chosen face from the monospaced one.
    // If there is no other face, the first family is used, and value(0) gives an empty string when
    // the list is empty.
    auto fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const auto& family : QFontDatabase::families())
        if (family != fixedFamily && !QFontDatabase::isFixedPitch(family))
            return family.toStdString();
    return QFontDatabase::families().value(0).toStdString();
}

} // namespace

TEST(InterfaceFonts, EachStyleHasItsUsualSizeScaledToTheDesktop) {
    // Qt's font database needs the application object to exist first.
    application();
    for (const auto& usual : usualSizes) {
        auto font = preferredFont(usual.style);
        EXPECT_DOUBLE_EQ(font.pointSize, onThisDesktop(usual.points)) << usual.points;
        EXPECT_EQ(font.bold, usual.bold) << usual.points;
    }
    EXPECT_DOUBLE_EQ(InterfaceStyle::defaultPointSize(), onThisDesktop(13));
    EXPECT_DOUBLE_EQ(NameStyle::defaultPointSize(), onThisDesktop(12));
    EXPECT_DOUBLE_EQ(RepositoryStyle::defaultPointSize(), onThisDesktop(11));
}

TEST(InterfaceFonts, UnsetOrEqualToTheBodySizeGivesEachStylesOwnFont) {
    application();
    // Two passes, one with nothing stored and one with the default size stored explicitly; both
    // must count as no change.
    for (std::optional<double> size :
         {std::optional<double>(), std::optional<double>(InterfaceStyle::defaultPointSize())}) {
        // A new store for each pass keeps a stored size from leaking into the next.
        InMemoryUserDefaults defaults;
        if (size)
            defaults.set("interfaceFontSize", UserDefaults::Value(*size));
        InterfaceStyle style(defaults);
        EXPECT_EQ(style.difference(), 0);
        for (const auto& usual : usualSizes) {
            EXPECT_DOUBLE_EQ(style.font(usual.style).pointSizeF(), onThisDesktop(usual.points));
            EXPECT_DOUBLE_EQ(style.appKitFont(usual.style).pointSizeF(), onThisDesktop(usual.points));
        }
        EXPECT_EQ(style.font(TextStyle::headline).weight(), QFont::Bold);
        EXPECT_EQ(style.font(TextStyle::body).weight(), QFont::Normal);
    }
}

TEST(InterfaceFonts, AChosenSizeMovesEveryStyleByTheSameDifference) {
    application();
    InMemoryUserDefaults defaults;
    double body = onThisDesktop(13);
    // The difference is added after scaling and isn't scaled itself: with a body of 13 the chosen
    // size is 20, so title goes from 22 to 29 and footnote from 10 to 17.
    defaults.set("interfaceFontSize", UserDefaults::Value(body + 7));
    InterfaceStyle style(defaults);
    for (const auto& usual : usualSizes) {
        EXPECT_DOUBLE_EQ(style.font(usual.style).pointSizeF(), onThisDesktop(usual.points) + 7);
        EXPECT_DOUBLE_EQ(style.appKitFont(usual.style).pointSizeF(), onThisDesktop(usual.points) + 7);
    }
    EXPECT_EQ(style.font(TextStyle::headline).weight(), QFont::Bold);
    // An explicit size moves by the same 7 points but isn't scaled to the desktop first.
    EXPECT_DOUBLE_EQ(style.systemFont(10).pointSizeF(), 17);

    // Half a point counts as one; no style goes below one point.
    defaults.set("interfaceFontSize", UserDefaults::Value(0.5));
    // The style was built before this change, so it has to read the store again rather than keep
    // its first answer. With a body of 13 the difference is -12: title becomes 10, while footnote
    // would be -2 and is held at 1.
    EXPECT_DOUBLE_EQ(style.difference(), 1 - body);
    for (const auto& usual : usualSizes)
        EXPECT_DOUBLE_EQ(style.font(usual.style).pointSizeF(),
                         std::max(1.0, onThisDesktop(usual.points) + 1 - body));
}

TEST(InterfaceFonts, AChosenFaceTakesWeightsButNotMonospacedText) {
    application();
    InMemoryUserDefaults defaults;
    auto face = someFace();
    defaults.set("interfaceFontName", UserDefaults::Value(face));
    InterfaceStyle style(defaults);
    EXPECT_EQ(style.font(TextStyle::body).family().toStdString(), face);
    EXPECT_EQ(style.font(TextStyle::body).weight(), QFont::Normal);
    EXPECT_EQ(style.font(TextStyle::headline).weight(), QFont::Bold);
    // A weight passed in replaces the style's own.
    EXPECT_EQ(style.font(TextStyle::body, QFont::DemiBold).weight(), QFont::DemiBold);
    auto monospaced = style.font(TextStyle::body, std::nullopt, true);
    EXPECT_NE(monospaced.family().toStdString(), face);
    // QFontInfo describes the font Qt actually matched, not the one asked for.
    EXPECT_TRUE(QFontInfo(monospaced).fixedPitch());
}

TEST(InterfaceFonts, NameTabRepositoryAndCodeStyles) {
    application();
    InMemoryUserDefaults defaults;
    double callout = onThisDesktop(12);
    // The small name and the tab badge start from the caption size, yet move by the difference
    // between the chosen size and callout, here 3.
    double caption = onThisDesktop(10);
    defaults.set("nameFontSize", UserDefaults::Value(callout + 3));
    defaults.set("tabFontSize", UserDefaults::Value(callout + 3));
    EXPECT_DOUBLE_EQ(NameStyle(defaults).font().pointSizeF(), callout + 3);
    EXPECT_DOUBLE_EQ(NameStyle(defaults).small().pointSizeF(), caption + 3);
    EXPECT_DOUBLE_EQ(TabStyle(defaults).badge().pointSizeF(), caption + 3);
    EXPECT_EQ(TabStyle(defaults).badge().weight(), QFont::Bold);
    EXPECT_TRUE(QFontInfo(NameStyle(defaults).appKitFont()).fixedPitch()); // no face chosen

    defaults.set("repositoryFontSize", UserDefaults::Value(RepositoryStyle::defaultPointSize()));
    EXPECT_DOUBLE_EQ(RepositoryStyle(defaults).font().pointSizeF(), RepositoryStyle::defaultPointSize());
    EXPECT_EQ(RepositoryStyle(defaults).font().weight(), QFont::DemiBold);
    defaults.set("repositoryFontSize", UserDefaults::Value(30));
    EXPECT_DOUBLE_EQ(RepositoryStyle(defaults).font().pointSizeF(), 30);

    // A face that isn't installed must still end in a fixed-pitch font, and a size of 0 counts as
    // unset. The fallback is a plain 13, not scaled to the desktop as the interface sizes are.
    defaults.set("codeFontName", UserDefaults::Value("No Such Face Anywhere"));
    defaults.set("codeFontSize", UserDefaults::Value(0));
    auto code = CodeStyle::nsFont(defaults);
    EXPECT_DOUBLE_EQ(code.pointSizeF(), 13);
    EXPECT_TRUE(QFontInfo(code).fixedPitch());
    EXPECT_DOUBLE_EQ(CodeStyle::pointSize(defaults), 13);
    defaults.set("codeFontSize", UserDefaults::Value(15));
    EXPECT_DOUBLE_EQ(CodeStyle(defaults).font().pointSizeF(), 15);
}

TEST(InterfaceFonts, AChangedSettingIsSignalledToViewsAtOnce) {
    application();
    InMemoryUserDefaults store;
    ObservableDefaults defaults(store);
    QObject view;
    std::vector<double> sizes;
    // Reads the size inside the call, which shows that the new value is already stored when the
    // signal arrives.
    onFontChange(defaults, &view,
                 [&] { sizes.push_back(InterfaceStyle(store).font(TextStyle::body).pointSizeF()); });
    store.set("interfaceFontSize", UserDefaults::Value(20));
    store.set("interfaceFontSize", UserDefaults::Value(20)); // unchanged
    store.set("codeFontName", UserDefaults::Value("Mono"));
    store.set("unrelated", UserDefaults::Value(1));
    // Four writes give two calls: the new size and the new code face. The repeated size and the
    // unrelated key give none. The second entry is 20 again because a code face doesn't alter the
    // body size. No event loop runs in between, so the calls must come during set itself.
    EXPECT_EQ(sizes, (std::vector<double>{20, 20}));
}
