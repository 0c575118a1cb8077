// Pictures of the feedback control with its action row and activity, light and dark.

#include "CorvantaUI/Controls/BusyButton.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "FeedbackFeatureTests/FeedbackControlRig.h"
#include "FeedbackFeatureTests/PicturePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The control and the parts the popover shows, loaded once, in a panel.
struct ControlPicture {
    // Declared first and so destroyed last: the control uses the rig's store and defaults until
    // its own end.
    FeedbackControlRig rig;
    PicturePanel picture;
    // Adding the control to the toolbar's layout gives it a parent that would delete it too. Being
    // declared after the panel, it is destroyed first and takes itself off that parent, so it is
    // not deleted twice.
    std::unique_ptr<FeedbackControl> control;
    QWidget* loopActions = nullptr;

    ControlPicture(bool dark, const std::function<void(PullRequestAutomation&)>& record) : picture(dark) {
        // The record is stored before the control exists, so the very first display already shows
        // it.
        rig.changeLocalRecord(record);
        control = std::make_unique<FeedbackControl>(rig.operations(), rig.inputs(), rig.defaults);
        picture.caption(QStringLiteral("Toolbar control"));
        auto* toolbar = new QWidget;
        auto* row = new QHBoxLayout(toolbar);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(control.get());
        row->addStretch(1);
        picture.add(toolbar);
        loopActions = control->makeLoopActions();
        picture.add(control->makeActions(loopActions, nullptr));
        picture.add(control->makeActivity());
        // Opening starts the first reload, which brings the availability that the copy button
        // counts.
        control->setPresented(true);
        // The checks here use EXPECT because an ASSERT returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(processEventsUntil([&] { return !control->isLoading(); }));
        // The parts redraw after the control's change has been handled.
        EXPECT_TRUE(processEventsUntil([&] {
            auto* copy = picture.panel.findChild<BusyButton*>(QStringLiteral("feedbackCopyButton"));
            return copy && copy->spokenTitle() == "Copy all (2)";
        }));
    }
};

// One selected source is enough for a start, so no reason against it is given and the host's help
// describes the start itself.
TEST(FeedbackControlPictureTest, Idle) {
    for (bool dark : {false, true}) {
        ControlPicture shown(dark, [](PullRequestAutomation& r) { r.autofixLocalReviews = true; });
        EXPECT_EQ(shown.control->startUnavailableReason(), std::nullopt);
        EXPECT_EQ(shown.loopActions->toolTip(), "Start loop: review and fix up to the chosen round limit");
        auto* copy = shown.picture.panel.findChild<BusyButton*>(QStringLiteral("feedbackCopyButton"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->spokenTitle(), "Copy all (2)");
        EXPECT_TRUE(copy->isEnabled());
        shown.picture.render(QStringLiteral("FeedbackControlIdle"), dark);
    }
}

// The automatic flag in the record turns the same button into a stop and locks the copy button,
// although there are two findings to copy.
TEST(FeedbackControlPictureTest, Running) {
    for (bool dark : {false, true}) {
        ControlPicture shown(dark, [](PullRequestAutomation& r) {
            r.autofixLocalReviews = true;
            r.isAutomatic = true;
            // Contains markup on purpose: a tooltip can be read as rich text, so the text has to
            // be escaped or "CI" would turn bold and the tags would vanish.
            r.pending = "Waiting for <b>CI</b> on main";
        });
        EXPECT_EQ(shown.loopActions->toolTip(), "Stop loop; the agent\u2019s current turn continues");
        auto* copy = shown.picture.panel.findChild<BusyButton*>(QStringLiteral("feedbackCopyButton"));
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->isEnabled()) << "a running loop locks the inputs";
        EXPECT_TRUE(shown.control->button()->toolTip().contains("Waiting for &lt;b&gt;CI&lt;/b&gt; on main"))
            << "the record's text is shown as written";
        shown.picture.render(QStringLiteral("FeedbackControlRunning"), dark);
    }
}

// With no source selected the start is disabled, and the reason must still be reachable by
// hovering.
TEST(FeedbackControlPictureTest, DisabledStartStillTellsWhy) {
    for (bool dark : {false, true}) {
        ControlPicture shown(dark, [](PullRequestAutomation& r) { r.autofixCI = false; });
        auto* start = shown.loopActions->findChild<BusyButton*>();
        ASSERT_NE(start, nullptr);
        EXPECT_FALSE(start->isEnabled());
        shown.picture.render(QStringLiteral("FeedbackControlDisabledTooltip"), dark);

        // Hovering the disabled button asks it for help; the host above it answers.
        const QPoint at = start->rect().center();
        // The event needs the same point twice, in the button's coordinates and on the screen. It
        // can live on the stack because sendEvent delivers it at once and does not take it over.
        QHelpEvent hover(QEvent::ToolTip, at, start->mapToGlobal(at));
        QApplication::sendEvent(start, &hover);
        ASSERT_TRUE(processEventsUntil([] { return QToolTip::isVisible(); }));
        EXPECT_EQ(QToolTip::text(), "Select a feedback source to start a loop.");

        // The help window beside the panel, so the picture shows both.
        QWidget* tip = nullptr;
        // Qt's tooltip window is a private class, so it is found among the top-level windows by
        // its class name.
        for (auto* window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel") && window->isVisible())
                tip = window;
        ASSERT_NE(tip, nullptr);
        const QPixmap panel = shown.picture.panel.grab();
        const QPixmap help = tip->grab();
        // The position of a top-level window is in screen coordinates, so it is mapped into the
        // panel before the two pictures are joined.
        const QPoint place = shown.picture.panel.mapFromGlobal(tip->pos());
        // The picture grows downward when the help ends below the panel. With a panel 300 high and
        // a help 24 high at 290, the height is 314 plus the margin of 4, thus 318.
        QImage combined(panel.width(), std::max(panel.height(), place.y() + help.height()) + 4,
                        QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so the area the panel does not cover must be
        // filled.
        combined.fill(shown.picture.panel.palette().color(QPalette::Window));
        QPainter painter(&combined);
        painter.drawPixmap(0, 0, panel);
        // Keeps the help within the panel's width: in a panel 400 wide, a help 150 wide at 320
        // moves left to 250. A help wider than the panel starts at 0, as the inner maximum keeps
        // the upper bound from going below the lower one.
        painter.drawPixmap(std::clamp(place.x(), 0, std::max(0, panel.width() - help.width())), place.y(),
                           help);
        // The painter has to finish before the image is saved, while it still draws on it.
        painter.end();
        combined.save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/png/FeedbackControlDisabledTooltip") +
                      (dark ? QStringLiteral("Dark") : QString()) + QStringLiteral(".png"));
        QToolTip::hideText();
    }
}

// The configuration of a pull request's control with the last local review's findings, open or not.
struct SectionsPicture {
    // As in the other picture, the order of the members makes the control go before the panel and
    // the rig.
    FeedbackControlRig rig;
    PicturePanel picture;
    std::unique_ptr<FeedbackControl> control;

    SectionsPicture(bool dark, bool openFindings) : picture(dark, 560) {
        auto operations = rig.operations();
        // One finding is unresolved with a line and code, the other is resolved and has no line,
        // so both kinds of row are drawn and the title counts 1.
        operations.localReview = [](const std::string&) {
            LocalReview review(
                AgentKind::codexCLI, "snapshot", "revision",
                {ReviewThread::make(
                     "f1", "Sources/App/Main.cpp", 42, false,
                     {ReviewThreadComment::make("Codex", "The <b>index</b> can run past the end.")},
                     std::nullopt, "for (int i = 0; i <= count; ++i)"),
                 ReviewThread::make("f2", "README.md", std::nullopt, true,
                                    {ReviewThreadComment::make("Codex", "Typo in the heading.")})});
            review.model = "gpt-5";
            return std::optional<LocalReview>(review);
        };
        auto inputs = rig.inputs();
        // Together with the summary below this makes it a pull request's control, which is what
        // brings the push setting and enables it.
        inputs.localOnly = false;
        PullRequestSummary summary;
        summary.number = 12;
        summary.url = "https://github.com/o/r/pull/12";
        summary.headBranch = "topic";
        inputs.summary = summary;
        control = std::make_unique<FeedbackControl>(operations, inputs, rig.defaults);
        picture.caption(QStringLiteral("Configuration"));
        // A plain label takes the place of the source controls, so the picture depends on the
        // section's own layout.
        picture.add(control->makeConfigurationSection([](FeedbackControl&, QWidget* parent) {
            auto* sources = new QLabel(QStringLiteral("(source controls)"), parent);
            sources->setEnabled(false);
            return sources;
        }));
        control->setPresented(true);
        EXPECT_TRUE(processEventsUntil([&] { return !control->isLoading(); }));
        // Set after loading, so the wish of the test is the last word on whether the findings are
        // open.
        control->setShowsFindings(openFindings);
        EXPECT_TRUE(processEventsUntil([&] {
            // Both rows exist even while the section is closed, so their number alone does not
            // tell the states apart. isVisibleTo asks whether the row would show if the panel did,
            // which works without a shown window.
            const auto rows = picture.panel.findChildren<ReviewThreadRow*>();
            return rows.size() == 2 && rows.front()->isVisibleTo(&picture.panel) == openFindings;
        }));
    }
};

// The title says 1 although two rows exist, because the resolved finding is not counted.
TEST(FeedbackControlPictureTest, ConfigurationWithFindingsClosed) {
    for (bool dark : {false, true}) {
        SectionsPicture shown(dark, false);
        auto* push = shown.picture.panel.findChild<QCheckBox*>("feedbackPushAutomatically");
        ASSERT_NE(push, nullptr);
        EXPECT_TRUE(push->isEnabled());
        auto* disclosure = shown.picture.panel.findChild<DisclosureButton*>("feedbackFindingsDisclosure");
        ASSERT_NE(disclosure, nullptr);
        EXPECT_EQ(disclosure->text(), "Last local review (1)");
        shown.picture.render(QStringLiteral("FeedbackControlConfiguration"), dark);
    }
}

TEST(FeedbackControlPictureTest, FindingsOpen) {
    for (bool dark : {false, true}) {
        SectionsPicture shown(dark, true);
        auto* disclosure = shown.picture.panel.findChild<DisclosureButton*>("feedbackFindingsDisclosure");
        ASSERT_NE(disclosure, nullptr);
        EXPECT_TRUE(disclosure->isExpanded());
        // Unfolds just the rows that are unresolved and still folded; toggling one that is already
        // unfolded would close it.
        for (auto* row : shown.picture.panel.findChildren<ReviewThreadRow*>())
            if (!row->inputs().thread.isResolved && !row->isExpanded())
                row->toggleExpanded();
        shown.picture.render(QStringLiteral("FeedbackControlFindings"), dark);
    }
}

} // namespace
} // namespace corvanta::testing
