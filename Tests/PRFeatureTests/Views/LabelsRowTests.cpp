#include "PRFeature/Views/LabelChips.h"
#include "PRFeature/Views/LabelsRow.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>
#include <set>

namespace corvanta::testing {
namespace {

using Names = std::vector<std::string>;

QList<QLabel*> chipsOf(const LabelsRow& row) {
    return row.chips()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
}

TEST(LabelsRow, TheMenuOffersTheAvailableLabelsAndReportsEveryPick) {
    PullRequestViewsRig rig;
    Names toggled;
    LabelsRow row({.picked = {"bug", "<b>wontfix</b>"},
                   .available = {"ui", "bug", "R&D"},
                   .isEnabled = true,
                   .help = "Labels on GitHub",
                   .onToggle = [&](const std::string& name) { toggled.push_back(name); }},
                  rig.defaults);

    // A chosen name missing from the repository's list still shows, as plain text.
    auto chips = chipsOf(row);
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[1]->text(), "<b>wontfix</b>");
    EXPECT_EQ(chips[1]->textFormat(), Qt::PlainText);

    auto actions = row.menuButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "ui");
    EXPECT_EQ(actions[2]->text(), "R&&D"); // no mnemonic made from a label name
    std::vector<bool> checked;
    for (auto* action : actions)
        checked.push_back(action->isChecked());
    EXPECT_EQ(checked, (std::vector<bool>{false, true, false}));

    // Both a set and an unset label are handed to the owner; the row keeps its list.
    actions[1]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(toggled, (Names{"bug", "R&D"}));
    EXPECT_EQ(row.chips()->picked(), (Names{"bug", "<b>wontfix</b>"}));
    EXPECT_EQ(row.menuButton()->accessibleName(), "Pick labels");
    EXPECT_EQ(row.menuButton()->accessibleDescription(), "Labels on GitHub");
}

TEST(LabelsRow, ADisabledRowKeepsItsChipsAndAnEmptyOneShowsOnlyTheButton) {
    PullRequestViewsRig rig;
    LabelsRow disabled({.picked = {"bug"}, .available = {}, .isEnabled = false, .help = "", .onToggle = {}},
                       rig.defaults);
    disabled.show();
    EXPECT_FALSE(disabled.menuButton()->isEnabled());
    EXPECT_TRUE(disabled.chips()->isVisible());
    EXPECT_TRUE(disabled.menuButton()->menu()->actions().isEmpty());

    LabelsRow empty({.picked = {}, .available = {"ui"}, .isEnabled = true, .help = "", .onToggle = {}},
                    rig.defaults);
    empty.show();
    EXPECT_FALSE(empty.chips()->isVisible());
    EXPECT_TRUE(empty.menuButton()->isVisible());
}

TEST(LabelsRow, PicturesOfWrappingChipsAndTheOpenMenu) {
    PullRequestViewsRig rig;
    const Names names{"bug",           "enhancement",   "good first issue", "help wanted",
                      "<i>markup</i>", "documentation", "priority: high"};
    LabelsRow row({.picked = names,
                   .available = {"bug", "documentation", "duplicate", "enhancement", "question"},
                   .isEnabled = true,
                   .help = "Pick labels",
                   .onToggle = {}},
                  rig.defaults);
    row.resize(360, row.heightForWidth(360) > 0 ? row.heightForWidth(360) : 120);
    row.show();
    row.layout()->activate();
    std::set<int> lines;
    for (auto* chip : chipsOf(row))
        lines.insert(chip->y());
    EXPECT_GT(lines.size(), 1u) << "the chips should wrap at this width";
    snapshot(row, "labels-row-wrapping");

    auto* menu = row.menuButton()->menu();
    menu->popup(QPoint(0, 0));
    snapshot(*menu, "labels-row-menu");
    menu->hide();
}

// The menu button takes the colours of the window it is in, whether the window is dark before the row
// is made or turns dark later: its face in the palette's button colour and its tag symbol in the
// button text colour. It shows no menu arrow.
TEST(LabelsRow, TheMenuButtonTakesTheColoursOfItsWindow) {
    PullRequestViewsRig rig;
    for (bool darkFirst : {true, false}) {
        SCOPED_TRACE(darkFirst ? "made in a dark window" : "the window turns dark after showing");
        QWidget window;
        window.setAutoFillBackground(true);
        if (darkFirst)
            window.setPalette(darkPalette());
        auto* row = new LabelsRow(
            {.picked = {"bug"}, .available = {"bug", "ui"}, .isEnabled = true, .help = "", .onToggle = {}},
            rig.defaults, &window);
        row->setGeometry(8, 8, 240, row->sizeHint().height());
        window.resize(256, row->sizeHint().height() + 16);
        window.show();
        if (!darkFirst) {
            snapshot(window, "labels-row-light");
            window.setPalette(darkPalette());
        }
        auto picture = snapshot(window, darkFirst ? "labels-row-dark" : "labels-row-turned-dark");
        const QPalette dark = darkPalette();
        auto* button = row->menuButton();
        EXPECT_EQ(button->palette().color(QPalette::Button), dark.color(QPalette::Button));
        // Inside the border: the face, and the symbol drawn on it.
        auto face = areaIn(*button, window).adjusted(3, 3, -3, -3);
        auto faceColour = commonColour(picture, face);
        EXPECT_LE(colourDistance(faceColour, dark.color(QPalette::Button)), 24)
            << faceColour.name().toStdString();
        auto symbol = strongestInk(picture, face, faceColour);
        EXPECT_LE(colourDistance(symbol, dark.color(QPalette::ButtonText)), 40)
            << symbol.name().toStdString();
        // The face is as wide as the symbol and the button's margins: no room kept for an arrow.
        EXPECT_LT(button->width(), button->iconSize().width() + 16);
    }
}

} // namespace
} // namespace corvanta::testing
