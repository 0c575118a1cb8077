/*
 * Runs buttons that start a coroutine action and checks what they show and accept before, during
 * and after the run. Most tests pass in the action of a Gate, which keeps the button busy until
 * the test sets `open`, so both states can be looked at without racing a real task. Presses take
 * effect at once, but the end of a held run and the fading of the faces need the event loop, so
 * the tests pump it until a condition holds. The last tests draw buttons in light and dark
 * palettes and measure the colours they end up with.
 */
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::processEventsUntil;

namespace {

// An action that runs until the test lets it finish.
struct Gate {
    // Counts runs, not presses: a press that the button refuses leaves it unchanged.
    int started = 0;
    // Read again after each tick, so setting it ends a held run at the next timeout. Set before
    // the press, it lets the action finish without suspending at all.
    bool open = false;

    // The closure points at this Gate, so the Gate must outlive every run; the tests declare it
    // before the button. A coroutine lambda also reads its captures through the closure object,
    // which therefore has to be kept alive while the action is suspended.
    ButtonAction action() {
        return [this]() -> QCoro::Task<> {
            ++started;
            while (!open) {
                // A local of the coroutine, so it lives on in the coroutine's frame across the
                // suspension below and is replaced by a fresh one on each turn of the loop.
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(5);
                auto tick = qCoro(&timer, &QTimer::timeout);
                // Gives control back to the event loop. Without it a closed gate would spin here
                // forever and the test could never open it.
                co_await tick;
            }
        };
    }
};

} // namespace

TEST(BusyButton, RunsItsActionOnceAndRefusesPressesUntilItEnds) {
    application();
    Gate gate;
    BusyButton button({.title = "Push", .busyTitle = "Pushing"}, gate.action());
    EXPECT_EQ(button.spokenTitle(), "Push");
    button.tap();
    button.tap(); // before any redraw
    // A press by click() must be refused just like one by tap(), which keeps the count at 1.
    button.click();
    EXPECT_EQ(gate.started, 1);
    EXPECT_TRUE(button.isBusy());
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.spokenTitle(), "Pushing");
    // The two faces change over gradually, so the end values are waited for instead of checked
    // right after the press.
    ASSERT_TRUE(
        processEventsUntil([&] { return button.busyFaceOpacity() == 1 && button.normalFaceOpacity() == 0; }));

    gate.open = true;
    // The busy state ends before the fade back does, which is why the normal face can still be
    // caught below 1 afterwards.
    ASSERT_TRUE(processEventsUntil([&] { return !button.isBusy(); }));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_LT(button.normalFaceOpacity(), 1); // fading back in
    ASSERT_TRUE(
        processEventsUntil([&] { return button.busyFaceOpacity() == 0 && button.normalFaceOpacity() == 1; }));
    // The gate is still open, so this run needs no tick to finish. The count of 2 shows that the
    // button takes presses again.
    button.tap();
    EXPECT_EQ(gate.started, 2);
    ASSERT_TRUE(processEventsUntil([&] { return !button.isBusy(); }));
}

TEST(BusyButton, ADisabledButtonCannotBeTappedAndTheSizeDoesNotJump) {
    application();
    Gate gate;
    // Open from the start, so no run here is held up and the tests need not release one.
    gate.open = true;
    BusyButton disabled({.title = "Merge", .busyTitle = "Merging", .disabled = true}, gate.action());
    disabled.tap();
    EXPECT_EQ(gate.started, 0);
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_EQ(disabled.normalFaceOpacity(), 1);

    BusyButton button({.title = "Go", .busyTitle = "Waiting for the agent to answer"}, gate.action());
    // The busy title is far longer than "Go": a hint taken from the title in view would grow with
    // the press.
    auto idle = button.sizeHint();
    button.tap();
    EXPECT_EQ(button.sizeHint(), idle);
    // Room for the longer title is already part of the idle hint, with some width to spare around
    // the bare text.
    EXPECT_GT(idle.width(), QLabel("Waiting for the agent to answer").sizeHint().width());
    ASSERT_TRUE(processEventsUntil([&] { return !button.isBusy(); }));
}

// Three sources of the spoken text: the accessibility label where the title is empty, plain words
// where the visible title is markup, and the unchanged title where keepsTitle is set.
TEST(BusyButton, SpokenLabels) {
    application();
    Gate gate;
    gate.open = true;
    BusyButton symbolOnly(
        {.title = "", .busyTitle = "", .systemImage = "doc.on.doc", .accessibilityLabel = "Copy"},
        gate.action());
    EXPECT_EQ(symbolOnly.spokenTitle(), "Copy");
    EXPECT_EQ(symbolOnly.accessibleName(), "Copy");
    // Found by its object name, so renaming the icon label breaks this lookup.
    auto* symbol = symbolOnly.findChild<QLabel*>("symbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->accessibleName(), "Copy");

    BusyButton rich({.title = "Merge now",
                     .busyTitle = "",
                     .accessibilityLabel = "Merge now",
                     .richTitle = "<b>Merge</b> now"},
                    gate.action());
    EXPECT_EQ(rich.spokenTitle(), "Merge now");
    BusyButton kept({.title = "Rebase", .busyTitle = "ignored", .keepsTitle = true}, gate.action());
    kept.tap();
    EXPECT_EQ(kept.spokenTitle(), "Rebase");
    ASSERT_TRUE(processEventsUntil([&] { return !kept.isBusy(); }));
}

TEST(RefreshButton, IsDisabledWhileItsActionRuns) {
    application();
    Gate gate;
    RefreshButton button(gate.action());
    EXPECT_EQ(button.accessibleName(), "Refresh");
    button.click();
    // Falls into the run that the click started and must not start another.
    button.tap();
    EXPECT_EQ(gate.started, 1);
    EXPECT_FALSE(button.isEnabled());
    gate.open = true;
    ASSERT_TRUE(processEventsUntil([&] { return button.isEnabled(); }));
}

TEST(BusyButton, Snapshot) {
    application();
    for (bool dark : {false, true}) {
        // Declared before the row, so it is destroyed after the buttons whose actions point at it.
        Gate gate;
        QWidget row;
        if (dark)
            row.setPalette(corvanta::testing::darkPalette());
        row.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&row);
        auto* idle =
            new BusyButton({.title = "Push", .busyTitle = "Pushing", .systemImage = "arrow.triangle.pull"},
                           gate.action(), &row);
        auto* busy =
            new BusyButton({.title = "Create pull request", .busyTitle = "Creating", .prominent = true},
                           gate.action(), &row);
        auto* refresh = new RefreshButton(gate.action(), &row);
        layout->addWidget(idle);
        layout->addWidget(busy);
        layout->addWidget(refresh);
        busy->tap();
        row.show();
        // The picture is taken once the faces' animation has ended.
        ASSERT_TRUE(processEventsUntil([&] { return busy->busyFaceOpacity() == 1; }));
        // The gate is still closed here, so the busy face cannot fade away under the picture.
        corvanta::testing::snapshot(row, dark ? "busy-buttons-dark" : "busy-buttons-light");
        gate.open = true;
        ASSERT_TRUE(processEventsUntil([&] { return !busy->isBusy(); }));
    }
}

// A disabled button reads as disabled under either palette, a dark one whose disabled colours equal its
// normal ones included, and an enabled one shows its title at full strength.
TEST(BusyButton, LooksAsEnabledAsItIsUnderEitherPalette) {
    application();
    using namespace corvanta::testing;
    for (bool dark : {false, true})
        for (bool disabled : {false, true}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (disabled ? ", disabled" : ", enabled"));
            QWidget row;
            row.setAutoFillBackground(true);
            if (dark)
                row.setPalette(darkPalette());
            auto* layout = new QHBoxLayout(&row);
            auto* button = new BusyButton(
                {.title = "Amend", .busyTitle = "Amending", .disabled = disabled},
                []() -> QCoro::Task<> { co_return; }, &row);
            layout->addWidget(button);
            row.show();
            QCoreApplication::processEvents();
            EXPECT_EQ(button->isEnabled(), !disabled);
            auto picture =
                snapshot(row, QStringLiteral("busy-button-%1-%2")
                                  .arg(dark ? "dark" : "light", disabled ? "disabled" : "enabled"));
            // Four pixels are cut from each side to keep the button's edge out of the colour
            // measurements.
            auto area = areaIn(*button, row).adjusted(4, 4, -4, -4);
            auto face = commonColour(picture, area);
            auto ink = strongestInk(picture, area, face);
            // The Active group is named so that the yardstick is the enabled text colour for a
            // disabled button too.
            auto full = row.palette().color(QPalette::Active, QPalette::ButtonText);
            // The drawn text's distance from the face as a share of the full distance. With 120
            // drawn out of a possible 240 the strength is 0.5, which passes for a disabled button
            // and fails for an enabled one; between 0.6 and 0.85 neither passes. The cast keeps
            // the division in floating point.
            double strength = colourDistance(ink, face) / static_cast<double>(colourDistance(full, face));
            if (disabled) {
                EXPECT_LT(strength, 0.6) << ink.name().toStdString() << " on " << face.name().toStdString();
                EXPECT_GT(strength, 0.15) << "still readable";
            } else {
                EXPECT_GT(strength, 0.85) << ink.name().toStdString() << " on " << face.name().toStdString();
            }
        }
}

// A prominent button made in a light window takes the highlight of the window's palette when that turns
// dark, and its disabled colours with it.
TEST(BusyButton, AProminentButtonFollowsItsWindowsPalette) {
    application();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* button = new BusyButton(
        {.title = "Commit", .busyTitle = "Committing", .prominent = true},
        []() -> QCoro::Task<> { co_return; }, &row);
    layout->addWidget(button);
    row.show();
    const QPalette dark = corvanta::testing::darkPalette();
    // Set after the button was made and shown: colours worked out once at construction would keep
    // the light highlight.
    row.setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->palette().color(QPalette::Button), dark.color(QPalette::Highlight));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), dark.color(QPalette::HighlightedText));
    // The highlight must not spill into the disabled group, where the window's own button colour
    // stays in force.
    EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::Button),
              dark.color(QPalette::Disabled, QPalette::Button));
    // Its other colours still come from the window.
    EXPECT_EQ(button->palette().color(QPalette::Window), dark.color(QPalette::Window));
}
