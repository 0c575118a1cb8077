// The local-review configuration line over the settings, and the review log of the last review.

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Controls/SettingsPaneLink.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "FeedbackFeature/Configuration/LocalReviewConfigurationView.h"
#include "FeedbackFeature/Status/LocalReviewDetailsView.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "FeedbackFeatureTests/PicturePanel.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Value = UserDefaults::Value;

// The settings are stored before the view is made, so this covers its first reading; the next test
// covers later changes.
TEST(LocalReviewConfigurationViewTest, ReadsOnlyItsReviewersKeys) {
    // Qt needs the application object before the first widget is made.
    application();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        AgentKind reviewer;
        QString line;
    };
    const std::vector<Case> cases{
        {"nothing set", {}, AgentKind::claudeCode, "Model: CLI default \u00B7 Effort: CLI default"},
        {"empty texts count as unset",
         {{"reviewModel.claude", ""}, {"reviewEffort.claude", ""}},
         AgentKind::claudeCode,
         "Model: CLI default \u00B7 Effort: CLI default"},
        {"effort alone",
         {{"reviewEffort.claude", "high"}},
         AgentKind::claudeCode,
         "Model: CLI default \u00B7 Effort: high"},
        {"codex reads the codex keys",
         {{"reviewModel.claude", "opus"},
          {"reviewModel.codex", "gpt-5-codex"},
          {"reviewEffort.codex", "low"}},
         AgentKind::codexCLI,
         "Model: gpt-5-codex \u00B7 Effort: low"},
        {"claude reads the claude keys",
         {{"reviewModel.claude", "opus"},
          {"reviewModel.codex", "gpt-5-codex"},
          {"reviewEffort.codex", "low"}},
         AgentKind::claudeCode,
         "Model: opus \u00B7 Effort: CLI default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Store, defaults and view are declared in the order they depend on each other, so they
        // are destroyed in reverse and the view goes first.
        InMemoryUserDefaults store;
        for (const auto& [key, value] : c.settings)
            store.set(key, Value(value));
        ObservableDefaults defaults(store);
        LocalReviewConfigurationView view(c.reviewer, defaults, [] {});
        EXPECT_EQ(view.text(), c.line);
    }
}

TEST(LocalReviewConfigurationViewTest, FollowsTheSettingsAndOpensTheReviewPane) {
    application();
    InMemoryUserDefaults store;
    ObservableDefaults defaults(store);
    int opened = 0;
    std::optional<std::string> paneWhenOpened;
    // The callback reads the stored pane at the moment it runs. Reading it after the click could
    // not tell whether it was stored before or after the call.
    LocalReviewConfigurationView view(AgentKind::claudeCode, defaults, [&] {
        ++opened;
        paneWhenOpened = store.string(SettingsPaneLink::key);
    });
    store.set(AppSettings::reviewModelKey(AgentKind::claudeCode), Value(std::string("sonnet")));
    ASSERT_TRUE(processEventsUntil([&] { return view.text().startsWith("Model: sonnet"); }));
    // The other reviewer's model is stored before this reviewer's effort. Once the effort shows,
    // the exact comparison below proves that "other" was not taken over.
    store.set(AppSettings::reviewModelKey(AgentKind::codexCLI), Value(std::string("other")));
    store.set(AppSettings::reviewEffortKey(AgentKind::claudeCode), Value(std::string("max")));
    ASSERT_TRUE(processEventsUntil([&] { return view.text().endsWith("Effort: max"); }));
    EXPECT_EQ(view.text(), "Model: sonnet \u00B7 Effort: max");

    EXPECT_EQ(view.changeButton()->text(), "Change\u2026");
    // click() runs the connected code before it returns, so the count can be read without
    // processing events.
    view.changeButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(paneWhenOpened, "review") << "the pane is stored before the window opens";
}

// Every text differs, so a mix-up shows in the comparison. The failure is filled in although no
// expected text contains it, and no effort is set, which has to read as "CLI default".
LocalReview review() {
    LocalReview made;
    made.model = "opus";
    made.diagnostics = "reviewer exited with status 0 after 41 s";
    made.output = "{\"findings\": []}";
    made.input = "diff --git a/x b/x";
    made.failure = "the failure is not shown";
    return made;
}

TEST(LocalReviewDetailsViewTest, ShowsTheRecordedReviewNotTheSettings) {
    application();
    InMemoryUserDefaults store;
    // Differs from the recorded "opus" on purpose: if the view read the settings, "sonnet" would
    // show in both cases.
    store.set("reviewModel.claude", Value(std::string("sonnet")));
    struct Case {
        const char* name;
        LocalReview review;
        std::vector<QString> texts;
        QString input;
    };
    // An unfilled review still gives four labels, the last two of them empty.
    LocalReview bare;
    const std::vector<Case> cases{
        {"a full review",
         review(),
         {"Model: opus \u00B7 Effort: CLI default", "Change model and effort in Settings \u2192 Review.",
          "reviewer exited with status 0 after 41 s", "{\"findings\": []}"},
         "diff --git a/x b/x"},
        {"nothing recorded",
         bare,
         {"Model: CLI default \u00B7 Effort: CLI default",
          "Change model and effort in Settings \u2192 Review.", "", ""},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalReviewDetailsView view(c.review, store);
        // Collected in the order the view returns them, because the comparison covers order and
        // number as well as wording.
        std::vector<QString> shown;
        for (auto* label : view.texts()) {
            shown.push_back(label->text());
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
        EXPECT_EQ(shown, c.texts);
        ASSERT_NE(view.input(), nullptr);
        // The input has a label of its own that is not among texts(), so it is checked apart.
        EXPECT_EQ(view.input()->text(), c.input);
        EXPECT_EQ(view.inputDisclosure()->text(), "Input");
        EXPECT_FALSE(view.inputDisclosure()->isChecked()) << "the input starts folded";
    }
}

TEST(LocalReviewDetailsViewTest, WithoutAReviewTheLogIsDimmedAndDoesNotOpen) {
    application();
    InMemoryUserDefaults store;
    LocalReviewDetailsView view(std::nullopt, store);
    EXPECT_EQ(view.disclosure()->text(), "Review log");
    EXPECT_FALSE(view.disclosure()->isEnabled());
    // A disabled Qt button ignores click(). The direct call on the next line goes round the
    // button, so the view itself has to refuse to open.
    view.disclosure()->click();
    view.setExpanded(true);
    EXPECT_FALSE(view.isExpanded());
    EXPECT_TRUE(view.log()->isHidden());
}

TEST(LocalReviewDetailsViewTest, ALongOutputScrollsWithinTheLog) {
    application();
    InMemoryUserDefaults store;
    auto long_ = review();
    std::string output;
    // 200 lines, numbered 0 to 199, are meant to be taller than the log may grow.
    for (int line = 0; line < 200; ++line)
        output += "output line " + std::to_string(line) + "\n";
    long_.output = output;
    PicturePanel panel(false);
    auto* view = panel.add(new LocalReviewDetailsView(long_, store));
    // Shown before anything is unfolded, since isVisible is true only when the parents are shown
    // as well.
    panel.panel.show();
    EXPECT_FALSE(view->isExpanded()) << "starts folded";
    view->disclosure()->click();
    ASSERT_TRUE(view->isExpanded());
    // Lets the panel take its new size with the log open; the log's own height follows when the
    // layout runs, hence the wait.
    panel.panel.adjustSize();
    ASSERT_TRUE(processEventsUntil([&] { return view->log()->isVisible() && view->log()->height() > 0; }));
    EXPECT_LE(view->log()->height(), LocalReviewDetailsView::logHeight);
    // A scroll bar's maximum is above 0 only when the content is taller than the part in view.
    EXPECT_GT(view->log()->verticalScrollBar()->maximum(), 0) << "the output scrolls";
    view->inputDisclosure()->click();
    // Asks whether the input is shown within the scrolled content; it may lie outside the part in
    // view and still pass.
    EXPECT_TRUE(view->input()->isVisibleTo(view->log()->widget()))
        << "the input stays reachable by scrolling";
}

TEST(LocalReviewPictures, ConfigurationAndDetails) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        InMemoryUserDefaults store;
        store.set("reviewEffort.codex", Value(std::string("high")));
        ObservableDefaults defaults(store);
        PicturePanel panel(dark);
        panel.add(new LocalReviewConfigurationView(AgentKind::codexCLI, defaults, [] {}));
        auto* details = panel.add(new LocalReviewDetailsView(review(), store));
        // The dimmed log without a review stands below the open one in the same picture.
        panel.add(new LocalReviewDetailsView(std::nullopt, store));
        // Opened by the user's clicks, on screen.
        panel.panel.show();
        // Both parts are opened before render, so the panel's height is measured with them
        // unfolded.
        details->disclosure()->click();
        details->inputDisclosure()->click();
        panel.render(QStringLiteral("LocalReviewConfiguration"), dark);
        // The review here has only a few short lines, so the log should stop at its content's
        // height and, as the next check says, leave nothing to scroll.
        EXPECT_EQ(details->log()->height(), details->log()->heightForWidth(details->log()->width()))
            << "a short log is as tall as its content";
        EXPECT_EQ(details->log()->verticalScrollBar()->maximum(), 0);

        PicturePanel narrow(dark, 200);
        auto* line = narrow.add(new LocalReviewConfigurationView(AgentKind::codexCLI, defaults, [] {}));
        narrow.render(QStringLiteral("LocalReviewConfigurationNarrow"), dark);
        // In the 180 points inside the margins the text and the button do not fit side by side. A
        // y above 0 means that the button has left the first line.
        EXPECT_GT(line->changeButton()->y(), 0) << "the button moves below the text";
    }
}

} // namespace
} // namespace corvanta::testing
