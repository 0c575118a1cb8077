/*
 * Checks the fonts page: what its pickers offer, how sizes step, and when a group can be reset.
 * Most tests use a made-up family list, so the expected rows don't depend on the fonts of the
 * machine. A test puts values in a temporary store, builds the page, finds a group by its font
 * name key, then compares the controls with the store in either direction. The list test and the
 * picture test use the real font database instead.
 */
#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "Settings/FontFamilies.h"
#include "Settings/FontSettingsSection.h"
#include "Settings/FontsSettingsPane.h"
#include "Settings/SettingsStepper.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class FontsPane : public ::testing::Test {
protected:
    FontsPane() { testApplication(); }

    std::unique_ptr<FontsSettingsPane> make(const FontFamilies& families) {
        auto pane = std::make_unique<FontsSettingsPane>(observable, families);
        pane->resize(560, 900);
        pane->show();
        return pane;
    }
    // Throws when no group has the key, so a wrong key ends the test with its name in the message
    // and callers can use the reference unchecked.
    static FontSettingsSection& section(FontsSettingsPane& pane, const std::string& nameKey) {
        for (auto* section : pane.sections())
            if (section->group().nameKey == nameKey)
                return *section;
        throw std::runtime_error("no section for " + nameKey);
    }
    // Starts at row 1 because row 0 is the default row. The result is just the offered families,
    // and it is empty when the picker has nothing else.
    static QStringList items(const QComboBox& picker) {
        QStringList shown;
        for (int index = 1; index < picker.count(); ++index)
            shown.push_back(picker.itemText(index));
        return shown;
    }

    TemporaryDirectory home;
    FileUserDefaults store{home / "defaults.json"};
    ObservableDefaults observable{store};
    // The first list is the installed families, the second the monospaced ones. The interface
    // picker therefore offers all three, while the code picker offers just Beta Mono.
    FontFamilies fake{{"Alpha", "Beta Mono", "Gamma"}, {"Beta Mono"}};
};

TEST_F(FontsPane, AFreshUserSeesEveryGroupAtItsDefaultWithResetDisabled) {
    auto pane = make(fake);
    ASSERT_EQ(pane->sections().size(), 5u);
    for (auto* section : pane->sections()) {
        SCOPED_TRACE(section->group().title.toStdString());
        EXPECT_FALSE(section->resetButton()->isEnabled());
        EXPECT_EQ(section->picker()->currentIndex(), 0);
        EXPECT_TRUE(section->picker()->currentText().endsWith(" (default)"));
    }
    FontSettingsSection& code = section(*pane, AppSettings::codeFontNameKey);
    EXPECT_EQ(code.sizeStepper()->labelText(), "13 pt");
    // The face named for code is not on this desktop; the default row names the fixed system font.
    EXPECT_EQ(code.picker()->currentText(),
              QFontDatabase::systemFont(QFontDatabase::FixedFont).family() + " (default)");
    // The default row's text and data differ: the text names the family really shown, the data
    // keeps the face name the group asks for.
    EXPECT_EQ(code.picker()->itemData(0).toString(), "SFMono-Regular");
    EXPECT_EQ(section(*pane, AppSettings::tabFontNameKey).resetButton()->toolTip(),
              "Restore the original font and size for utility tabs");
}

TEST_F(FontsPane, PickingAFamilyStoresItAndResetRestoresTheGroup) {
    auto pane = make(fake);
    FontSettingsSection& names = section(*pane, AppSettings::nameFontNameKey);
    // QComboBox emits activated for a user's choice, so calling it runs the page's handler without
    // opening the popup. The row is looked up by its data, which holds the family name.
    names.picker()->activated(names.picker()->findData("Beta Mono"));
    EXPECT_EQ(store.string(AppSettings::nameFontNameKey), "Beta Mono");
    EXPECT_TRUE(names.resetButton()->isEnabled());
    names.sizeStepper()->stepUp();
    double stepped = names.group().defaultSize + 1;
    EXPECT_EQ(store.number(AppSettings::nameFontSizeKey), stepped);

    // The group now differs from its default in both family and size, so one click has to restore
    // two keys.
    names.resetButton()->click();
    EXPECT_EQ(store.string(AppSettings::nameFontNameKey), "");
    EXPECT_EQ(store.number(AppSettings::nameFontSizeKey), names.group().defaultSize);
    EXPECT_FALSE(names.resetButton()->isEnabled());
    EXPECT_EQ(names.picker()->currentIndex(), 0);
    // Other groups are untouched.
    EXPECT_FALSE(store.contains(AppSettings::codeFontNameKey));
}

struct OfferCase {
    const char* name;
    const char* nameKey;
    // Held as JSON rather than text so that a case can store a number or a list. With nullopt the
    // case has no stored value.
    std::optional<nlohmann::json> stored;
    QStringList offered;
    QString selected; // the picker's shown text; empty for the default row
};

TEST_F(FontsPane, OffersTheInstalledOrMonospacedFamiliesAndKeepsAStoredMissingOneLast) {
    // A stored family outside the group's list gets a row at the end: Gamma follows Beta Mono in
    // the code group. "BetaMono-Bold" is matched to the family Beta Mono, so it adds no row. The
    // number 12 is read as the text "12" and kept as a missing family, while a list is not read as
    // a name at all and leaves the default row selected.
    const OfferCase cases[] = {
        {"nothing stored",
         AppSettings::interfaceFontNameKey,
         std::nullopt,
         {"Alpha", "Beta Mono", "Gamma"},
         ""},
        {"an installed family",
         AppSettings::interfaceFontNameKey,
         "Gamma",
         {"Alpha", "Beta Mono", "Gamma"},
         "Gamma"},
        {"monospaced only", AppSettings::nameFontNameKey, std::nullopt, {"Beta Mono"}, ""},
        {"a proportional family in a monospaced group",
         AppSettings::codeFontNameKey,
         "Gamma",
         {"Beta Mono", "Gamma"},
         "Gamma"},
        {"stored but not installed",
         AppSettings::tabFontNameKey,
         "Gone Sans",
         {"Alpha", "Beta Mono", "Gamma", "Gone Sans"},
         "Gone Sans"},
        {"a face's PostScript name",
         AppSettings::codeFontNameKey,
         "BetaMono-Bold",
         {"Beta Mono"},
         "Beta Mono"},
        {"a number", AppSettings::repositoryFontNameKey, 12, {"Alpha", "Beta Mono", "Gamma", "12"}, "12"},
        {"a list",
         AppSettings::repositoryFontNameKey,
         nlohmann::json::array({"Alpha"}),
         {"Alpha", "Beta Mono", "Gamma"},
         ""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        store.set(item.nameKey, item.stored);
        // A new page for each case, so its rows are built from the value just stored and not from
        // a live update.
        auto pane = make(fake);
        FontSettingsSection& group = section(*pane, item.nameKey);
        EXPECT_EQ(items(*group.picker()), item.offered);
        if (item.selected.isEmpty())
            EXPECT_EQ(group.picker()->currentIndex(), 0);
        else
            EXPECT_EQ(group.picker()->currentText(), item.selected);
        // Several cases share a key and others don't, so clearing it leaves the next case with
        // nothing but its own value.
        store.remove(item.nameKey);
    }
}

struct SizeCase {
    const char* name;
    std::optional<nlohmann::json> stored;
    const char* label;
    const char* afterUp;
    const char* afterDown;
};

TEST_F(FontsPane, SizeLabelsTruncateAndStayWithinNineToThirtyTwo) {
    // Values outside the rules are handled in two ways: steps stop at 9 and 32, but a stored -4 or
    // "abc" shows the default 13 instead of being pulled up to 9. For 12.5 the label drops the
    // fraction and shows 12, and one step gives 13 or 11.
    const SizeCase cases[] = {
        {"missing", std::nullopt, "13 pt", "14 pt", "12 pt"}, {"fractional", 12.5, "12 pt", "13 pt", "11 pt"},
        {"at the ceiling", 32, "32 pt", "32 pt", "31 pt"},    {"at the floor", 9, "9 pt", "10 pt", "9 pt"},
        {"negative", -4, "13 pt", "14 pt", "12 pt"},          {"text", "abc", "13 pt", "14 pt", "12 pt"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The value is stored again and the page rebuilt for each direction because a step changes
        // the store. Without that, stepping down after up would go from 14 back to 13, not to the
        // expected 12.
        for (bool up : {true, false}) {
            store.set(AppSettings::codeFontSizeKey, item.stored);
            auto pane = make(fake);
            SettingsStepper& stepper = *section(*pane, AppSettings::codeFontNameKey).sizeStepper();
            EXPECT_EQ(stepper.labelText().toStdString(), item.label);
            up ? stepper.stepUp() : stepper.stepDown();
            EXPECT_EQ(stepper.labelText().toStdString(), up ? item.afterUp : item.afterDown);
        }
    }
}

TEST_F(FontsPane, AChangeMadeElsewhereShowsInThePage) {
    auto pane = make(fake);
    FontSettingsSection& interface = section(*pane, AppSettings::interfaceFontNameKey);
    store.set(AppSettings::interfaceFontNameKey, "Alpha");
    // The change goes to the store behind the page's back, so the test runs the event loop until
    // the picker has caught up.
    EXPECT_TRUE(processEventsUntil([&] { return interface.picker()->currentText() == "Alpha"; }));
    EXPECT_TRUE(interface.resetButton()->isEnabled());
}

TEST(FontFamilyLists, TheDatabaseListsAreSortedAndTheMonospacedOnesFixedPitch) {
    testApplication();
    FontFamilies families = FontFamilies::fromDatabase();
    ASSERT_FALSE(families.installed.isEmpty());
    // Strictly less, so a duplicate family fails as well as a wrong order. The comparison is by
    // UTF-8 bytes, which puts "Z" before "a".
    for (int index = 1; index < families.installed.size(); ++index)
        EXPECT_LT(families.installed[index - 1].toUtf8(), families.installed[index].toUtf8());
    // Starting at -1 lets the first family sit at index 0. A family absent from the installed list
    // gets -1 from indexOf, which can't exceed last, so this loop checks both membership and
    // order.
    int last = -1;
    for (const QString& family : families.monospace) {
        int at = families.installed.indexOf(family);
        EXPECT_GT(at, last) << family.toStdString();
        last = at;
        // QFontInfo describes the font that is really used, so a family silently replaced by a
        // proportional one would fail here.
        EXPECT_TRUE(QFontInfo(QFont(family, 13)).fixedPitch()) << family.toStdString();
    }
    // Compares addresses: both calls must return the same object, not two equal lists.
    EXPECT_EQ(&FontFamilies::shared(), &FontFamilies::shared());
}

TEST_F(FontsPane, Pictures) {
    store.set(AppSettings::codeFontSizeKey, 15);
    store.set(AppSettings::tabFontNameKey, "Gone Sans");
    auto pane = make(FontFamilies::shared());
    savePictures(*pane, "settings-fonts");
}

} // namespace
} // namespace corvanta::testing
