// Reviewer labels and the button that copies every open conversation.

#include "CorvantaUI/Icons/SymbolIcons.h"
#include "FeedbackFeature/Conversations/CopyReviewConversationsButton.h"
#include "FeedbackFeature/Widgets/ReviewerLabel.h"
#include "FeedbackFeatureTests/PicturePanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Checks reviewer labels and the conversation copy button twice over: first through their
// properties and the clipboard, then through the pixels of a panel rendered in light and dark. Two
// small builders produce the threads and comments that are handed to the button. The property
// tests call application() before they create a widget, since Qt widgets need a living application
// object. The clipboard is state shared by the whole process, so the copying test sets it to a
// known text before it clicks.
ReviewThread thread(std::string path, std::optional<std::int64_t> line, bool resolved,
                    std::vector<ReviewThreadComment> comments) {
    auto made = ReviewThread::make("id-" + path, std::move(path), line, resolved, std::move(comments));
    // Every built thread carries this marker, so its absence from the clipboard shows that code
    // context stays out of the copy.
    made.codeContext = "never copied";
    return made;
}

ReviewThreadComment says(std::string author, std::string body) {
    return ReviewThreadComment::make(std::move(author), std::move(body));
}

TEST(ReviewerLabelTest, NamesAndMarks) {
    application();
    struct Case {
        // A factory lets one table cover constructors that take different enum types, and creates
        // each label only when its case runs, where a unique_ptr owns it.
        std::function<ReviewerLabel*()> make;
        QString title;
        std::string image;
    };
    const std::vector<Case> cases{
        {[] { return new ReviewerLabel(AgentKind::claudeCode); }, "Claude", "agent-claude"},
        {[] { return new ReviewerLabel(AgentKind::codexCLI); }, "Codex", "agent-codex"},
        {[] { return new ReviewerLabel(ReviewBot::copilot); }, "Copilot", "octicon-copilot"},
        {[] { return new ReviewerLabel(ReviewBot::codeRabbit); }, "CodeRabbit", "reviewer-coderabbit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        std::unique_ptr<ReviewerLabel> label(c.make());
        EXPECT_EQ(label->title(), c.title);
        EXPECT_EQ(label->image(), c.image);
        EXPECT_TRUE(SymbolIcons::resourcePath(c.image).has_value()) << "the icon table knows the mark";
        auto* mark = label->findChild<QLabel*>("reviewerMark");
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->size(), QSize(14, 14));
        EXPECT_FALSE(mark->pixmap().isNull());
    }
}

TEST(CopyReviewConversationsButtonTest, CopiesOpenConversationsGroupedByFile) {
    application();
    // Five threads, one of them resolved, leave four to count. The thread without comments still
    // counts as open, and the two for src/a.cpp are deliberately not neighbours.
    const std::vector<ReviewThread> threads{
        thread("src/a.cpp", 12, false, {says("octocat", "Use <b>find</b>"), says("alice", "Done?")}),
        thread("src/b.cpp", 3, true, {says("bob", "resolved, not copied")}),
        thread("src/b.cpp", std::nullopt, false, {says("Codex", "No line here")}),
        thread("src/a.cpp", 40, false, {says("octocat", "Same file, later")}),
        thread("src/c.cpp", 7, false, {}),
    };
    CopyReviewConversationsButton button(threads);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.accessibleName(), "Copy 4 unresolved conversations");
    EXPECT_EQ(button.toolTip(),
              "Copy all unresolved local AI and GitHub conversations, with files and lines");

    QGuiApplication::clipboard()->setText("before");
    button.click();
    // Both src/a.cpp threads share one heading although src/b.cpp lies between them in the input.
    // Only a thread's first comment carries the line prefix, so alice's reply has none. Without a
    // line the text starts at the author, and without comments just ":7 " remains, trailing space
    // included. A blank line parts the files.
    const QString expected =
        "src/a.cpp\n:12 octocat: Use <b>find</b>\nalice: Done?\n:40 octocat: Same file, later"
        "\n\nsrc/b.cpp\nCodex: No line here"
        "\n\nsrc/c.cpp\n:7 ";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    const auto* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasHtml()) << "plain text only";
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains("never copied"));
}

TEST(CopyReviewConversationsButtonTest, NothingOpenDisablesIt) {
    application();
    struct Case {
        const char* name;
        std::vector<ReviewThread> threads;
    };
    // The second case holds one thread yet expects a count of 0, so a check for an empty list
    // alone would not pass.
    const std::vector<Case> cases{
        {"an empty list", {}},
        {"only resolved conversations", {thread("a", 1, true, {says("x", "y")})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CopyReviewConversationsButton button(c.threads);
        EXPECT_FALSE(button.isEnabled());
        EXPECT_EQ(button.accessibleName(), "Copy 0 unresolved conversations");
    }
    // Starting empty means that the enabled state below can only come from setThreads.
    CopyReviewConversationsButton button({});
    button.setThreads({thread("a", 1, false, {says("x", "y")})});
    EXPECT_TRUE(button.isEnabled()) << "follows the list given last";
    EXPECT_EQ(button.accessibleName(), "Copy 1 unresolved conversations");
}

TEST(ReviewerLabelPictures, AllReviewers) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        PicturePanel panel(dark, 260);
        std::vector<ReviewerLabel*> labels{panel.add(new ReviewerLabel(AgentKind::claudeCode)),
                                           panel.add(new ReviewerLabel(AgentKind::codexCLI)),
                                           panel.add(new ReviewerLabel(ReviewBot::copilot)),
                                           panel.add(new ReviewerLabel(ReviewBot::codeRabbit))};
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* open = new CopyReviewConversationsButton({thread("a", 1, false, {says("x", "y")})});
        auto* none = new CopyReviewConversationsButton({});
        row->addWidget(open);
        row->addWidget(none);
        // The stretch takes the spare width, so the buttons are not widened to fill the row.
        row->addStretch(1);
        panel.add(line);
        auto picture = panel.render(QStringLiteral("ReviewerLabels"), dark);

        // Each label draws its mark, and its name in the text colour of the place.
        const QColor text = panel.panel.palette().color(QPalette::WindowText);
        const QColor ground = panel.panel.palette().color(QPalette::Window);
        for (auto* label : labels) {
            SCOPED_TRACE(label->title().toStdString());
            auto* mark = label->findChild<QLabel*>("reviewerMark");
            QLabel* name = nullptr;
            // The name label is found by elimination: it is the QLabel that is not the mark. A
            // further QLabel inside ReviewerLabel could be picked instead, as the last match wins.
            for (auto* child : label->findChildren<QLabel*>())
                if (child != mark)
                    name = child;
            ASSERT_TRUE(mark && name);
            EXPECT_EQ(name->text(), label->title());
            EXPECT_GT(pixelsUnlike(picture, areaIn(*mark, panel.panel), ground, 60), 8);
            // Smoothed glyph edges blend into the ground, so the strongest ink is compared with
            // the text colour, with some tolerance.
            EXPECT_LE(colourDistance(strongestInk(picture, areaIn(*name, panel.panel), ground), text), 40);
        }
        // The copy buttons draw their symbol, faded while nothing is open to copy.
        const QColor buttonText = open->palette().color(QPalette::ButtonText);
        // Gives a distance from the full button text colour, so a larger value means a fainter
        // symbol.
        auto ink = [&](QWidget* button) {
            return colourDistance(strongestInk(picture, areaIn(*button, panel.panel), ground), buttonText);
        };
        EXPECT_LE(ink(open), 40);
        // The margin is relative: if the open button measures 10, the disabled one must exceed 40.
        EXPECT_GT(ink(none), ink(open) + 30);
        // A blank button would also be far from the text colour, so this makes sure something is
        // drawn. The threshold is 20 instead of the 60 used for marks because faded ink lies
        // closer to the ground.
        EXPECT_GT(pixelsUnlike(picture, areaIn(*none, panel.panel), ground, 20), 8) << "faded, yet drawn";
    }
}

} // namespace
} // namespace corvanta::testing
