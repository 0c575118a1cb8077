/*
 * Checks the strip that shows a stack of branches as a row of buttons joined by arrows, and the
 * actions that copy a branch name or pull request URL to the clipboard. The strip is given the
 * stack, the selected branch, a test for which branches can be chosen and a callback for clicks.
 * Selected and checked out are separate states: font weight marks the first, text colour the
 * second. Each test calls application() first, since Qt needs its application object before a
 * widget or the clipboard is used.
 */
#include "CorvantaUI/Controls/BranchStackStrip.h"
#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;

namespace {

// The branches run from the bottom of the stack upwards, with the top one checked out. The base is
// not among them, so the strip shows four names and three arrows.
BranchStack threeBranches() {
    return BranchStack{"main", {"auth-model", "auth-api", "auth-ui"}, "auth-ui", std::nullopt};
}

} // namespace

TEST(BranchStackStrip, ShowsTheBaseAndTheBranchesBottomUpJoinedByArrows) {
    application();
    // Declared before the strip along with the list below, so both outlive it: locals are
    // destroyed in reverse order, and the strip is handed references to them.
    InMemoryUserDefaults defaults;
    std::vector<std::string> chosen;
    BranchStackStrip strip(
        threeBranches(), "auth-api", [](const std::string& branch) { return branch != "auth-model"; },
        [&](const std::string& branch) { chosen.push_back(branch); }, defaults);
    EXPECT_EQ(strip.itemTexts(),
              (QStringList{"main", "\u2190", "auth-model", "\u2190", "auth-api", "\u2190", "auth-ui"}));

    auto* selected = strip.buttonFor("auth-api");
    auto* checkedOut = strip.buttonFor("auth-ui");
    auto* disabled = strip.buttonFor("auth-model");
    EXPECT_EQ(selected->font().weight(), QFont::DemiBold);
    EXPECT_EQ(checkedOut->font().weight(), QFont::Normal);
    // The checked-out branch has the plain text colour at normal weight, while the selected one is
    // semi-bold in another colour. Selecting a different branch to look at must not make it appear
    // checked out.
    EXPECT_EQ(checkedOut->palette().color(QPalette::ButtonText), strip.palette().color(QPalette::WindowText));
    EXPECT_NE(selected->palette().color(QPalette::ButtonText), strip.palette().color(QPalette::WindowText));
    EXPECT_EQ(checkedOut->toolTip().toStdString(), BranchStackStrip::checkedOutHelp);
    EXPECT_EQ(selected->toolTip().toStdString(), BranchStackStrip::otherHelp);
    EXPECT_FALSE(disabled->isEnabled());

    strip.show();
    QTest::mouseClick(checkedOut, Qt::LeftButton);
    QTest::mouseClick(disabled, Qt::LeftButton);
    // Both buttons were clicked but one name arrived, so the disabled branch never reaches the
    // callback.
    EXPECT_EQ(chosen, std::vector<std::string>{"auth-ui"});
    EXPECT_EQ(strip.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Without a base there is no label and no leading arrow, so two branches show a single arrow. Null
// is accepted for both the enabling test and the click callback.
TEST(BranchStackStrip, WithoutABaseOrWithOneBranch) {
    application();
    InMemoryUserDefaults defaults;
    BranchStackStrip single(BranchStack{std::nullopt, {"fix"}, "fix", std::nullopt}, "fix", nullptr, nullptr,
                            defaults);
    EXPECT_EQ(single.itemTexts(), QStringList{"fix"});
    EXPECT_EQ(single.baseLabel(), nullptr);
    BranchStackStrip noBase(BranchStack{std::nullopt, {"a", "b"}, "b", std::nullopt}, "b", nullptr, nullptr,
                            defaults);
    EXPECT_EQ(noBase.itemTexts(), (QStringList{"a", "\u2190", "b"}));
}

TEST(CopyButtons, ReplaceWhateverThePasteboardHeld) {
    application();
    auto* previous = new QMimeData();
    previous->setHtml("<b>rich</b>");
    previous->setData("application/x-custom", "bytes");
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(previous);
    QObject owner;
    copyBranchNameAction("feature/x", &owner)->trigger();
    // Read anew after the trigger. The pointer belongs to the clipboard and may go stale once the
    // contents change, which is why the second copy below is checked through the clipboard itself.
    auto* now = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(now->text(), "feature/x");
    EXPECT_FALSE(now->hasHtml());
    EXPECT_FALSE(now->hasFormat("application/x-custom"));
    auto* link = copyPullRequestURLAction("https://github.com/o/r/pull/7", &owner);
    EXPECT_EQ(link->text(), "Copy pull request URL");
    link->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://github.com/o/r/pull/7");
}

TEST(BranchStackStrip, Snapshot) {
    application();
    InMemoryUserDefaults defaults;
    // Each round builds a fresh host. The palette is set before the strip is created, so the strip
    // starts out with the right colours, and the host as parent deletes it at the end of the
    // round.
    for (bool dark : {false, true}) {
        QWidget host;
        if (dark)
            host.setPalette(corvanta::testing::darkPalette());
        host.setAutoFillBackground(true);
        auto* strip = new BranchStackStrip(
            threeBranches(), "auth-api", [](const std::string& branch) { return branch != "auth-model"; },
            nullptr, defaults, &host);
        // Host and strip get the same size, so the picture holds the strip and nothing around it.
        strip->resize(420, strip->height());
        host.resize(420, strip->height());
        auto picture =
            corvanta::testing::snapshot(host, dark ? "branch-stack-strip-dark" : "branch-stack-strip-light");
        // The base and every branch name in its colour: the checked-out branch in the text colour, the
        // others and the base in the secondary one.
        QPalette colours = host.palette();
        QColor secondary = InterfaceColors::secondaryLabel(colours);
        // The text's fullest pixel shows its colour; a translucent one mixed with what lies below.
        auto drawnIn = [&](const QWidget* view, QColor colour) {
            auto area = corvanta::testing::areaIn(*view, host);
            auto below = corvanta::testing::commonColour(picture, area);
            // A translucent colour never appears as it is defined: black at half opacity on white
            // shows as mid grey. Comparing with the mixed colour makes the check work on both the
            // light and the dark ground.
            auto shown = corvanta::testing::blended(colour, colour.alphaF(), below);
            return corvanta::testing::colourDistance(corvanta::testing::strongestInk(picture, area, below),
                                                     shown);
        };
        // Stops the test here if there is no label, because the next line dereferences it.
        ASSERT_NE(strip->baseLabel(), nullptr);
        EXPECT_LE(drawnIn(strip->baseLabel(), secondary), 24);
        EXPECT_LE(drawnIn(strip->buttonFor("auth-ui"), colours.color(QPalette::WindowText)), 24);
        // The selected branch is still expected in the secondary colour, as it is not the
        // checked-out one. The distance leaves some room because smoothed edges of thin strokes
        // may not reach the full colour.
        EXPECT_LE(drawnIn(strip->buttonFor("auth-api"), secondary), 24);
    }
}
