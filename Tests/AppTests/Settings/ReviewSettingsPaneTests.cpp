/*
 * Drives the page for the default reviewer, the model and effort per agent, and the feedback
 * prompts, over a JSON defaults file in a temporary home. Agent choices come from a fixed
 * function, so no installed agent is needed. The fixture's stored() opens the file anew, which
 * makes its checks cover what reached the disk, while store answers for the live object. Widgets
 * are worked by emitting activated, by key events or by setting text.
 */
#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaData/Autofix/FeedbackPrompt.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "Settings/FeedbackPromptEditor.h"
#include "Settings/ReviewAgentSettings.h"
#include "Settings/ReviewSettingsPane.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The values after the effort list are the defaults: a fresh page is expected to store sonnet and
// high for Claude, gpt-5 and medium for Codex. Any agent other than claudeCode gets the second
// set.
AgentChoices offers(AgentKind agent) {
    if (agent == AgentKind::claudeCode)
        return {{"opus", "sonnet"}, "2.1.0", {"low", "high"}, "sonnet", "high", {}};
    return {{"gpt-5", "gpt-5-mini"}, std::nullopt, {"minimal", "medium"}, "gpt-5", "medium", {}};
}

// A string_view need not end in a null character, so the length is passed along.
QString defaultOf(FeedbackPrompt prompt) {
    std::string_view text = defaultText(prompt);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class ReviewPane : public ::testing::Test {
protected:
    ReviewPane() { testApplication(); }

    // A pane made later in the same test reads what earlier ones stored, as a reopened page would.
    std::unique_ptr<ReviewSettingsPane> make() {
        auto pane = std::make_unique<ReviewSettingsPane>(observable, offers);
        pane->resize(640, 760);
        pane->show();
        return pane;
    }

    // Reads through a second object on the same file, so a value that was changed in memory but
    // not yet written would fail the check.
    std::optional<std::string> stored(const std::string& key) {
        FileUserDefaults reread{home / "defaults.json"};
        return reread.string(key);
    }

    // Declared in order of dependence: the file lies in home and observable refers to store, so
    // they are torn down in the opposite order.
    TemporaryDirectory home;
    FileUserDefaults store{home / "defaults.json"};
    ObservableDefaults observable{store};
};

TEST_F(ReviewPane, AFreshPageShowsOtherAgentTheLocalReviewTextAndStoresTheAgentsDefaults) {
    auto pane = make();
    QComboBox& reviewer = *pane->reviewerPicker();
    ASSERT_EQ(reviewer.count(), 3);
    EXPECT_EQ(reviewer.currentText(), "Other agent");
    EXPECT_EQ(reviewer.itemText(1), "Claude");
    EXPECT_EQ(reviewer.itemText(2), "Codex");
    // Showing \"Other agent\" leaves its key unset, whereas the model and effort keys below are
    // filled in as soon as the page is built.
    EXPECT_FALSE(store.contains(AppSettings::reviewAgentKey));

    EXPECT_EQ(pane->prompt(), FeedbackPrompt::localReview);
    EXPECT_EQ(pane->promptEditor()->text(), defaultOf(FeedbackPrompt::localReview));
    EXPECT_FALSE(pane->promptEditor()->resetButton()->isEnabled());
    EXPECT_FALSE(store.contains(key(FeedbackPrompt::localReview))) << "reading does not store the default";

    EXPECT_EQ(stored("reviewModel.claude"), "sonnet");
    EXPECT_EQ(stored("reviewEffort.claude"), "high");
    EXPECT_EQ(stored("reviewModel.codex"), "gpt-5");
    EXPECT_EQ(stored("reviewEffort.codex"), "medium");
    ASSERT_EQ(pane->agentSettings().size(), 2u);
    // These rows belong to a fixed agent, so their pickers come without an agent choice.
    EXPECT_EQ(pane->agentSettings()[0]->pickers()->agentPicker(), nullptr);
    EXPECT_EQ(pane->agentSettings()[0]->pickers()->modelPicker()->currentData().toString(), "sonnet");
}

// An unknown agent such as \"gemini\" selects nothing instead of passing for \"Other agent\", so
// the user does not see a choice that is not stored.
TEST_F(ReviewPane, TheDefaultReviewerStoresTheRawValueAndShowsWhatIsStored) {
    struct Case {
        const char* stored;
        const char* shown; // "" when no entry is selected
    } const cases[] = {{"", "Other agent"}, {"claude", "Claude"}, {"codex", "Codex"}, {"gemini", ""}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.stored);
        store.set(AppSettings::reviewAgentKey, std::string(item.stored));
        auto pane = make();
        EXPECT_EQ(pane->reviewerPicker()->currentText().toStdString(), item.shown);
    }
    auto pane = make();
    // The last pane opens with \"gemini\" stored and nothing selected. Going 2, 1, 0 changes the
    // stored value at each step, and ends with the empty string for \"Other agent\".
    const std::pair<int, const char*> choices[] = {{2, "codex"}, {1, "claude"}, {0, ""}};
    for (auto [index, value] : choices) {
        pane->reviewerPicker()->activated(index);
        EXPECT_EQ(stored(AppSettings::reviewAgentKey), value);
    }
}

// \"retired-model\" is not among the offers for Claude, so building the page replaces it with the
// default, sonnet. The agentModel and agentEffort keys belong to another setting and must keep
// their values.
TEST_F(ReviewPane, ModelAndEffortPickersWriteTheReviewKeysOnlyAndRepairUnofferedValues) {
    store.set("reviewModel.claude", std::string("retired-model"));
    store.set("reviewEffort.codex", std::string("medium"));
    store.set("agentModel", std::string("opus"));
    store.set("agentEffort", std::string("low"));
    auto pane = make();
    EXPECT_EQ(stored("reviewModel.claude"), "sonnet");
    AgentOptionPickers& claude = *pane->agentSettings()[0]->pickers();
    // The entry is looked up by its data, which is the value that gets stored, and not by its
    // visible text.
    claude.modelPicker()->activated(claude.modelPicker()->findData("opus"));
    claude.effortPicker()->activated(claude.effortPicker()->findData("low"));
    EXPECT_EQ(stored("reviewModel.claude"), "opus");
    EXPECT_EQ(stored("reviewEffort.claude"), "low");
    EXPECT_EQ(AppSettings::reviewOptions(AgentKind::claudeCode, store).model, "opus");
    EXPECT_EQ(stored("agentModel"), "opus");
    EXPECT_EQ(stored("agentEffort"), "low");
    EXPECT_EQ(stored("reviewModel.codex"), "gpt-5");

    // Another writer (the local-review configuration) shows here.
    store.set("reviewModel.codex", std::string("gpt-5-mini"));
    AgentOptionPickers& codex = *pane->agentSettings()[1]->pickers();
    // A change made straight in the store reaches the open page through the event loop, so the
    // test has to let it run.
    EXPECT_TRUE(
        processEventsUntil([&] { return codex.modelPicker()->currentData().toString() == "gpt-5-mini"; }));
}

TEST_F(ReviewPane, APromptRoundTripsByteForByteThroughARestartOfThePage) {
    // Holds what text handling tends to lose: outer spaces, a tab, runs of newlines and a no-break
    // space, which Qt's toPlainText() turns into an ordinary space.
    const QString typed = QStringLiteral("  Review\tthis\n\n\nwith care. \n\u00a0tail  \n\n");
    {
        auto pane = make();
        // Emptied with real key events, as a user would do it. The empty text is stored as such
        // and the editor stays empty; the default is not put back under the user's hands.
        pane->promptEditor()->textEditor()->selectAll();
        QTest::keyClick(pane->promptEditor()->textEditor(), Qt::Key_Backspace);
        EXPECT_EQ(stored(key(FeedbackPrompt::localReview)), "");
        EXPECT_TRUE(pane->promptEditor()->resetButton()->isEnabled());
        EXPECT_EQ(pane->promptEditor()->text(), "");
        // The feedback loop falls back on the built-in text for an empty prompt.
        EXPECT_EQ(text(FeedbackPrompt::localReview, store), defaultText(FeedbackPrompt::localReview));
        QTest::keyClicks(pane->promptEditor()->textEditor(), "  R");
        EXPECT_EQ(stored(key(FeedbackPrompt::localReview)), "  R") << "every keystroke is stored untrimmed";
        pane->promptEditor()->textEditor()->setPlainText(typed);
    }
    // The first pane is gone by now, so the text must have been written without help from an open
    // page.
    EXPECT_EQ(stored(key(FeedbackPrompt::localReview)), typed.toStdString());
    auto pane = make();
    EXPECT_EQ(pane->promptEditor()->text(), typed);
    EXPECT_EQ(pane->promptEditor()->textEditor()->accessibleName(), "Local review");
}

TEST_F(ReviewPane, ResetPromptIsEnabledExactlyWhenTheTextDiffersFromTheDefault) {
    const QString builtIn = defaultOf(FeedbackPrompt::localFix);
    // Each text but the first departs from the built-in one in a single way, so a comparison that
    // trims would be caught. The letter is changed in a copy, because replace() edits the string
    // in place.
    struct Case {
        const char* name;
        QString text;
        bool enabled;
    } const cases[] = {
        {"the default", builtIn, false},
        {"trailing space", builtIn + " ", true},
        {"trailing newline", builtIn + "\n", true},
        {"leading space", " " + builtIn, true},
        {"one letter changed", QString(builtIn).replace(0, 1, "v"), true},
        {"empty", QString(), true},
    };
    auto pane = make();
    pane->promptPicker()->activated(1);
    ASSERT_EQ(pane->promptEditor()->kind(), FeedbackPrompt::localFix);
    // All cases share one editor. The first sets the text already shown and still expects it in
    // the file: an edit is stored even when it equals the default.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        pane->promptEditor()->textEditor()->setPlainText(item.text);
        EXPECT_EQ(pane->promptEditor()->resetButton()->isEnabled(), item.enabled);
        EXPECT_EQ(stored(key(FeedbackPrompt::localFix)), item.text.toStdString());
    }
    // Reset is an edit too. It writes the built-in text under the key instead of removing it.
    pane->promptEditor()->textEditor()->setPlainText("mine");
    pane->promptEditor()->resetButton()->click();
    EXPECT_EQ(stored(key(FeedbackPrompt::localFix)), builtIn.toStdString()) << "the key stays set";
    EXPECT_EQ(pane->promptEditor()->text(), builtIn);
    EXPECT_FALSE(pane->promptEditor()->resetButton()->isEnabled());
}

// The picker's index 0 is the local review, 1 the local fix and 3 the commit prompt. If loading a
// text counted as an edit of the prompt shown before, \"review it\" would be lost by the return to
// index 0.
TEST_F(ReviewPane, SwitchingPromptsShowsEachPromptsOwnText) {
    store.set(key(FeedbackPrompt::localFix), std::string("fix it\n"));
    auto pane = make();
    pane->promptEditor()->textEditor()->setPlainText("review it");
    pane->promptPicker()->activated(1);
    EXPECT_EQ(pane->promptEditor()->text(), "fix it\n");
    EXPECT_EQ(pane->promptEditor()->textEditor()->accessibleName(), "Local fix and commit");
    pane->promptPicker()->activated(3);
    EXPECT_EQ(pane->promptEditor()->text(), defaultOf(FeedbackPrompt::commit));
    pane->promptPicker()->activated(0);
    EXPECT_EQ(pane->promptEditor()->text(), "review it");
    // One editor serves all prompts, so switching has to exchange both its text and the key it
    // writes to.
    EXPECT_EQ(pane->findChildren<FeedbackPromptEditor*>().size(), 1);
    EXPECT_FALSE(store.contains(key(FeedbackPrompt::commit)));
}

TEST_F(ReviewPane, Pictures) {
    // A chosen reviewer makes the picture differ from the fresh page.
    store.set(AppSettings::reviewAgentKey, std::string("claude"));
    auto pane = make();
    savePictures(*pane, "settings-review");
}

} // namespace
} // namespace corvanta::testing
