// The selected pull request's pane over the real services: a repository in a temporary folder whose
// origin is on GitHub, and gh through the stand-in serving a recorded conversation.

#include "CorvantaData/Feedback/FeedbackActions.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/CodeBlockLabel.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#include "PRFeature/Views/PullRequestConversationPane.h"
#include "PRFeatureTests/Support/PullRequestsRig.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Words = std::vector<std::string>;

// The words have to agree with the rig's other data: owner and name come from the recorded origin,
// and 12 is the number selected() gives. gh sends `-f` values as strings and converts a numeric
// `-F` value, so the number reaches GraphQL as an integer.
const Words paneThreadsWords{"api", "graphql",    "--paginate", "--slurp",      "-f", "*",
                             "-f",  "owner=acme", "-f",         "name=widgets", "-F", "number=12"};
// gh itself fills `{owner}` and `{repo}` from the repository it runs in, so they stay literal in
// the expected words. Only the number ties this answer to a pull request.
const Words paneReviewsWords{"api", "repos/{owner}/{repo}/pulls/12/reviews?per_page=100", "--paginate",
                             "--slurp"};
// GitHub keeps a pull request's general comments under the issue of the same number, hence
// `issues/12` here beside `pulls/12` for the reviews.
const Words paneCommentsWords{"api", "repos/{owner}/{repo}/issues/12/comments?per_page=100", "--paginate",
                              "--slurp"};

// The outer array is what `--slurp` wraps around the pages, and the inner one is a single page. In
// a raw string `\n` stays two characters, which the JSON parser then turns into a line break. The
// three reviews differ on purpose: a person approving, a bot asking for changes with Markdown and
// a script tag, and a comment with an empty body.
const char* recordedReviews =
    R"([[{"id":1,"state":"APPROVED","user":{"login":"bob","type":"User"},"body":"Looks good to me."},)"
    R"({"id":2,"state":"CHANGES_REQUESTED","user":{"login":"coderabbitai[bot]","type":"Bot"},)"
    R"("body":"Please handle **tabs** in `indent()` as well.\n\n<script>alert(1)</script>"},)"
    R"({"id":3,"state":"COMMENTED","user":{"login":"carol","type":"User"},"body":""}]])";
// The link matters to the picture checks: the pane test counts pixels in the link colour and needs
// more than ten of them.
const char* recordedComments =
    R"([[{"id":4,"user":{"login":"dave","type":"User"},"body":"Plain comment with a [link](https://example.com)."}]])";
// The order of the two threads matters, because the tests address their rows by index. The first
// is open and names a file that PaneRig writes, and the second is resolved and has a path that
// climbs out of the checkout.
const char* recordedThreads =
    R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"pageInfo":{"hasNextPage":false},"nodes":[)"
    R"({"id":"PRRT_open","isResolved":false,"path":"src/parser.cpp","line":42,"comments":{"nodes":[)"
    R"({"id":"c1","author":{"login":"bob","type":"User"},"body":"Why not a switch here?"}]}},)"
    R"({"id":"PRRT_done","isResolved":true,"path":"../../outside","line":3,"comments":{"nodes":[)"
    R"({"id":"c2","author":{"login":"carol","type":"User"},"body":"Fixed, thanks."}]}}]}}}}}])";

// Adds to the repository rig what a pane needs on screen. `views` is declared before `status` and
// `files` because both are built from it. `observed` and `files` use the inherited `defaults`, not
// the ones inside `views`, so tests read editor requests from `rig.defaults`.
struct PaneRig : PullRequestsRig {
    PullRequestViewsRig views;
    ObservableDefaults observed{*defaults};
    ServiceStatus status{views.log, ServiceStatus::systemClock()};
    FileOpener files{*defaults, views.desktop()};
    std::vector<std::string> toggledLabels;

    // Every answer is in place before a test can build a pane. The source file is written both in
    // the main checkout and in the worktree, so opening it shows which of the two was chosen. The
    // folders are created first because an output stream does not create them.
    PaneRig() {
        sandbox.git(repository.path, {"remote", "add", "origin", "https://github.com/acme/widgets.git"});
        sandbox.record(repository.path); // as the user recorded it
        gh.answer(paneReviewsWords, recordedReviews);
        gh.answer(paneCommentsWords, recordedComments);
        gh.answer(paneThreadsWords, recordedThreads);
        for (const auto& folder : {repository.path, worktree}) {
            std::filesystem::create_directories(folder + "/src");
            std::ofstream(folder + "/src/parser.cpp") << "int main() {}\n";
        }
    }

    // Builds fresh inputs on each call, which a test may change before it makes a pane. The
    // feedback actions and the pane's service come from the same `made`, and the local review
    // supplies one finding that is on no GitHub thread.
    PullRequestConversationPane::Inputs inputs(PullRequestSummary summary) {
        auto made = service();
        FeedbackActions actions{made.feedbackRecords(), made.git, made.github, {}, {}, {}};
        LocalReview review;
        review.reviewer = AgentKind::claudeCode;
        review.threads = {
            ReviewThread::make("local-1", "src/parser.cpp", 7, false,
                               {ReviewThreadComment::make("claude", "The loop never ends on empty input.")})};
        // The two worktree paths name the linked worktree while `repositoryPath` names the main
        // checkout. The difference lets a test tell which folder a file was opened in.
        PullRequestConversationPane::Inputs inputs{.summary = std::move(summary),
                                                   .service = made,
                                                   .feedback = FeedbackControlOperations::of(made, actions),
                                                   .worktreePath = worktree,
                                                   .github = gh.client(),
                                                   .repositoryPath = repository.path,
                                                   .store = store,
                                                   .localReview = review,
                                                   .localWorktreePath = worktree};
        inputs.onBack = [] {};
        // The label is taken by value so that the coroutine owns its copy. A QCoro task starts at
        // once and this one never suspends, so the name is already in `toggledLabels` when the
        // call returns.
        inputs.onToggleLabel = [this](std::string label) -> QCoro::Task<> {
            toggledLabels.push_back(label);
            co_return;
        };
        inputs.labels = {"bug", "parser"};
        // "docs" is available but not set, so a test can pick a label that the pull request does
        // not have yet.
        inputs.availableLabels = {"bug", "parser", "docs"};
        return inputs;
    }

    // The environment holds plain pointers into this rig, so the rig must outlive each pane made
    // with it. The tests declare the rig before the window or pane, which destroys them in the
    // right order.
    PullRequestConversationPane::Environment environment() {
        PullRequestConversationPane::Environment made;
        made.row = views.environment();
        made.conversation = {&observed, &views.log, &status, &files, &views.links};
        made.defaults = &observed;
        // The tab's labels views stand in as plain captions here.
        made.makeLabelsMenu = [](PullRequestConversationPane::LabelsMenu menu, QWidget* parent) -> QWidget* {
            auto* button = new QToolButton(parent);
            button->setText("Labels");
            button->setEnabled(menu.isEnabled);
            button->setToolTip(QString::fromStdString(menu.help));
            return button;
        };
        made.makeLabelChips = [](std::vector<std::string> labels, QWidget* parent) -> QWidget* {
            QStringList names;
            for (const auto& label : labels)
                names << QString::fromStdString(label);
            auto* chips = new QLabel(names.join("  ·  "), parent);
            // Without this, QLabel would guess the format, and a label name that looks like HTML
            // would be rendered as markup.
            chips->setTextFormat(Qt::PlainText);
            return chips;
        };
        return made;
    }
};

// The number and address match the recorded answers. The description mixes a heading, bold text, a
// list, inline code and a raw tag, so one picture covers them all.
PullRequestSummary selected() {
    auto summary = pullRequest(12, "Teach the parser about tabs");
    summary.url = "https://github.com/acme/widgets/pull/12";
    summary.body = "## What\n\nTabs are now **indentation**.\n\n- keeps `spaces`\n- <b>markup</b> stays text";
    summary.checks = "FAILURE";
    summary.reviewDecision = "CHANGES_REQUESTED";
    return summary;
}

// Both passes share one rig, so settings and log entries of the light pass are still there in the
// dark one. The checks therefore compare with an earlier count or expect a different number in
// each pass.
TEST(PullRequestConversationPane, ShowsHeaderLabelsFeedbackAndTheRecordedConversation) {
    PaneRig rig;
    for (bool dark : {false, true}) {
        QWidget window;
        // The palette is set before the pane exists, so the pane is built in a window that is
        // already dark.
        if (dark)
            window.setPalette(darkPalette());
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pane = new PullRequestConversationPane(rig.inputs(selected()), rig.environment(), &window);
        layout->addWidget(pane);
        layOut(window, 460, 900);
        auto* conversation = pane->conversationView();
        // The conversation loads asynchronously. qWaitFor keeps the event loop running until it is
        // done, and the assertion ends the test after 15 seconds rather than letting it read a
        // half-filled list.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !conversation->isLoading(); }, 15000));
        ASSERT_EQ(conversation->threads().size(), 2u);
        EXPECT_FALSE(conversation->events().empty());
        auto rows = pane->findChildren<ReviewThreadRow*>();
        ASSERT_EQ(rows.size(), 3u); // two GitHub threads, then the local finding
        // The local finding is told apart by its reviewer, and it offers no resolve-on-push
        // action.
        EXPECT_TRUE(rows[2]->inputs().localReviewer.has_value());
        EXPECT_FALSE(rows[2]->inputs().onToggleResolveOnPush);
        EXPECT_TRUE(pane->headerRow()->backButton()->isVisible());
        EXPECT_TRUE(pane->headerRow()->backButton()->isEnabled());
        ASSERT_NE(pane->feedbackControl(), nullptr);
        // A link in one of the loop's findings opens through the tab's opener, as the conversation's do.
        ASSERT_TRUE(pane->feedbackControl()->inputs().openLink);
        pane->feedbackControl()->inputs().openLink(QUrl("https://docs.invalid/finding"));
        EXPECT_EQ(rig.views.browserAddress(), "https://docs.invalid/finding");
        ASSERT_NE(pane->labelChips(), nullptr);
        // Let rows and Markdown settle before the picture.
        QTest::qWait(0);
        auto picture =
            snapshot(window, dark ? "pull-request-conversation-pane-dark" : "pull-request-conversation-pane");
        // The pane's own parts each drew where they stand, not only the conversation under them.
        expectDrawn(picture, window,
                    {pane->headerRow(), pane->labelChips(), pane->feedbackControl(),
                     conversation->scrollArea()->viewport()},
                    dark ? "pull-request-conversation-pane-dark" : "pull-request-conversation-pane");
        // The comment's link is drawn in the window's link colour, not in the application's.
        const QColor link = window.palette().color(QPalette::Link);
        EXPECT_GT(pixelsLike(picture, window.rect(), link, 8), 10);
        if (dark) {
            // Checked only in the dark pass, since the light window uses the application's own
            // palette and both link colours are then the same.
            EXPECT_EQ(pixelsLike(picture, window.rect(), QApplication::palette().color(QPalette::Link), 8),
                      0);
        }

        // The escaping thread path opens nothing and says so.
        auto before = rig.views.log.entries().size();
        // Row 1 is the thread at `../../outside`. The refusal adds exactly one log entry, counted
        // from `before` because the log is shared by both passes.
        rows[1]->inputs().onEdit();
        EXPECT_EQ(rig.views.log.entries().size(), before + 1);
        // The refused edit must leave the counter alone. It is 0 in the light pass, and 1 in the
        // dark pass because the light pass ended by opening the file of row 0.
        EXPECT_EQ(rig.defaults->integer("editorFileRequest"), dark ? 1 : 0);
        // The other opens in the tab's worktree, not the main checkout.
        rows[0]->inputs().onEdit();
        EXPECT_EQ(rig.defaults->string("editorFileWorktree"), rig.worktree);
    }
}

// Code in the description, a review, a thread's comment and a local finding, a quoted one too, is set in
// the user's code font, as the tab shows it.
TEST(PullRequestConversationPane, CodeIsSetInTheUsersCodeFont) {
    // The rig's constructor has already prepared answers for the same three runs, so they are
    // cleared before the ones with code blocks are given. The font is set before the pane is
    // built.
    PaneRig rig;
    rig.defaults->set("codeFontName", "DejaVu Sans Mono");
    rig.defaults->set("codeFontSize", 17.0);
    rig.gh.clearAnswers();
    rig.gh.answer(
        paneReviewsWords,
        R"([[{"id":1,"state":"COMMENTED","user":{"login":"bob","type":"User"},"body":"Try:\n\n```\nreview();\n```"}]])");
    rig.gh.answer(paneCommentsWords,
                  R"([[{"id":4,"user":{"login":"dave","type":"User"},"body":"> ```\n> quoted();\n> ```"}]])");
    rig.gh.answer(
        paneThreadsWords,
        R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"pageInfo":{"hasNextPage":false},"nodes":[)"
        R"({"id":"PRRT_open","isResolved":false,"path":"src/parser.cpp","line":42,"comments":{"nodes":[)"
        R"({"id":"c1","author":{"login":"bob","type":"User"},"body":"```cpp\nthread();\n```"}]}}]}}}}}])");
    auto inputs = rig.inputs(selected());
    inputs.summary.body = "Tabs now:\n\n```cpp\ndescription();\n```";
    // The local finding is changed in the inputs, since it does not come through gh.
    inputs.localReview->threads.front().comments.front().body = "```\nfinding();\n```";

    QWidget window;
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new PullRequestConversationPane(inputs, rig.environment(), &window);
    layout->addWidget(pane);
    layOut(window, 460, 900);
    auto* conversation = pane->conversationView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !conversation->isLoading(); }, 15000));
    ASSERT_EQ(conversation->threads().size(), 1u);
    // One review and one general comment make two events. The thread is counted apart, in
    // `threads()`.
    ASSERT_EQ(conversation->events().size(), 2u);

    const QFont expected = CodeStyle(*rig.defaults).font();
    // Shows that the setting of 17 was taken up, so the comparisons below are not made against
    // some other size.
    ASSERT_EQ(expected.pointSizeF(), 17);
    QStringList shown;
    // The label holds HTML, so its text is turned back into plain code before it is compared.
    for (auto* block : pane->findChildren<CodeBlockLabel*>()) {
        shown << QTextDocumentFragment::fromHtml(block->text()).toPlainText();
        SCOPED_TRACE(shown.back().toStdString());
        EXPECT_EQ(block->font().family(), expected.family());
        EXPECT_EQ(block->font().pointSizeF(), 17);
    }
    // Sorting makes the comparison independent of the order of the widgets in the tree. The list
    // must match exactly, so a block that is missing or shown twice fails the test.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"description();", "finding();", "quoted();", "review();", "thread();"}));
    snapshot(window, "pull-request-conversation-code-font");
}

TEST(PullRequestConversationPane, LabelsMenuAndChipsFollowTheLabels) {
    struct Case {
        std::string name;
        std::vector<std::string> labels, available;
        bool menuEnabled, chipsShown;
    };
    // The menu follows the repository's list and the chips follow the pull request's labels. The
    // second case separates the two: with no labels but "bug" available, the menu is enabled and
    // no chips are made.
    const std::vector<Case> cases{
        {"labels and a repository list", {"bug"}, {"bug", "docs"}, true, true},
        {"no labels on the pull request", {}, {"bug"}, true, false},
        {"a repository without labels", {}, {}, false, false},
    };
    PaneRig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inputs = rig.inputs(selected());
        inputs.labels = c.labels;
        inputs.availableLabels = c.available;
        // The menu is computed from the inputs alone, so it can be checked before there is a pane.
        auto menu = PullRequestConversationPane::labelsMenu(inputs);
        EXPECT_EQ(menu.isEnabled, c.menuEnabled);
        EXPECT_EQ(menu.help, "Add or remove pull request labels");
        EXPECT_EQ(menu.picked, c.labels);
        PullRequestConversationPane pane(inputs, rig.environment());
        // With no labels the pane makes no chips widget at all, so the accessor returns null
        // rather than an empty row.
        EXPECT_EQ(pane.labelChips() != nullptr, c.chipsShown);
    }
    // A choice starts the owner's toggle without waiting for it.
    PullRequestConversationPane::labelsMenu(rig.inputs(selected())).onToggle("docs");
    EXPECT_EQ(rig.toggledLabels, std::vector<std::string>{"docs"});
}

} // namespace
} // namespace corvanta::testing
