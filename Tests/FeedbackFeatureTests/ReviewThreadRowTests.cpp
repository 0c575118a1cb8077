/*
 * Checks how a review thread row turns a conversation into text, buttons and a folded or open
 * body. The first tests call static functions of ReviewThreadRow on plain data; the later ones
 * build a row, find its parts by object name, press them and read what shows. The thread builders
 * feed offered(), which adds the callbacks, and actionButtons(), titles() and button() read the
 * buttons back. Actions are coroutines: Gate holds one halfway while a test looks at the busy
 * state, and processEventsUntil then runs events until it has returned. A row is a widget, so
 * application() comes first.
 */
#include "CorvantaUI/RichText/CodeBlockLabel.h"
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::processEventsUntil;

namespace {

using Face = std::vector<QString>;

ReviewThreadComment threadComment(std::string author, std::string body) {
    return ReviewThreadComment::make(std::move(author), std::move(body));
}

// An empty resolveID makes a conversation that was read without an identity, which the row cannot
// resolve.
ReviewThread githubThread(bool resolved = false, std::string resolveID = "PRRT_1") {
    ReviewThread thread;
    thread.id = "1";
    thread.resolveID = std::move(resolveID);
    thread.path = "Sources/App/Parser.cpp";
    thread.line = 42;
    thread.isResolved = resolved;
    thread.comments = {threadComment("octocat", "This loop never ends when `count` is zero."),
                       threadComment("alice", "Good catch, fixing it.")};
    return thread;
}

// Unlike the GitHub thread it has reviewed code and no resolveID. The thread alone does not make a
// row local; the tests set localReviewer for that.
ReviewThread localFinding(bool resolved = false) {
    ReviewThread thread;
    thread.id = "finding-1";
    thread.path = "Sources/App/Cache.cpp";
    thread.line = 7;
    thread.isResolved = resolved;
    thread.codeContext = "auto value = cache[key]; // inserts on a miss";
    thread.comments = {
        threadComment("Claude", "**Lookup inserts**: `operator[]` adds an empty entry; use `find`.")};
    return thread;
}

// An action that runs until the test lets it finish, counting its starts.
struct Gate {
    int started = 0;
    // Counted only after the wait, so started 1 with finished 0 means that the action is still
    // running.
    int finished = 0;
    bool open = false;

    ButtonAction action() {
        // The coroutine works on this Gate's fields, so the Gate has to outlive an action that is
        // still running.
        return [this]() -> QCoro::Task<> {
            ++started;
            // Looks at the flag again about every 5 ms and lets other events run in between. If
            // the gate is open from the start, the action finishes without waiting.
            while (!open) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(5);
                auto elapsed = qCoro(&timer, &QTimer::timeout);
                co_await elapsed;
            }
            ++finished;
        };
    }
};

ButtonAction idleAction() {
    return []() -> QCoro::Task<> { co_return; };
}

// Every callback offered, as the review screen offers them for a GitHub conversation.
ReviewThreadRow::Inputs offered(ReviewThread thread) {
    ReviewThreadRow::Inputs inputs;
    inputs.thread = std::move(thread);
    // onMakeFix and localReviewer stay unset; tests that need them add them.
    inputs.onEdit = [] {};
    inputs.onToggleResolved = idleAction();
    inputs.onToggleResolveOnPush = idleAction();
    return inputs;
}

// Goes through the layout, not the child list, so the buttons come in the order they are laid out.
// The result is empty while the row has no action line.
std::vector<BusyButton*> actionButtons(ReviewThreadRow& row) {
    std::vector<BusyButton*> buttons;
    auto* line = row.findChild<QWidget*>("actionLine");
    if (!line)
        return buttons;
    // Hidden buttons are left out by isHidden rather than isVisible, because many of these rows
    // are never shown and isVisible would be false for all their buttons.
    auto* layout = line->layout();
    for (int index = 0; index < layout->count(); ++index)
        if (auto* button = qobject_cast<BusyButton*>(layout->itemAt(index)->widget()))
            if (!button->isHidden())
                buttons.push_back(button);
    return buttons;
}

// A busy button gives its busy title, so these names change while an action runs.
Face titles(ReviewThreadRow& row) {
    Face names;
    for (auto* button : actionButtons(row))
        names.push_back(button->spokenTitle());
    return names;
}

// Returns null when no button that is not hidden has the title. A busy button is found only by its
// busy title.
BusyButton* button(ReviewThreadRow& row, const QString& title) {
    for (auto* candidate : actionButtons(row))
        if (candidate->spokenTitle() == title)
            return candidate;
    return nullptr;
}

} // namespace

// The fence is one backtick longer than the longest run in the code, and at least three. In "x
// ```` y ``` z" the longest run is four, so the fence has five; runs of one or two keep it at
// three, and tildes do not count.
TEST(ReviewThreadRowText, FenceIsLongerThanAnyBacktickRunAndKeepsTheCodeWhole) {
    struct Case {
        std::string code;
        std::string fence;
    };
    const std::vector<Case> cases{
        {"", "```"},
        {"int x = 0;", "```"},
        {"`a` and ``b``", "```"},
        {"```\nnested\n```", "````"},
        {"x ```` y ``` z", "`````"},
        {"ends with ```", "````"},
        {"~~~\ntilde fence\n~~~", "```"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.code);
        auto block = ReviewThreadRow::fenced(test.code);
        // The code goes between the fences untouched; empty code still gets its own empty line.
        EXPECT_EQ(block, test.fence + "\n" + test.code + "\n" + test.fence);
        // The rendered view sees exactly one code block holding the code unchanged, and no language.
        auto blocks = MarkdownText::proseBlocks(block);
        // Stops the test here if the code broke out of its fence, since the checks below read the
        // first block.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].kind, MarkdownText::ProseBlock::Kind::code);
        EXPECT_EQ(blocks[0].text, test.code);
        EXPECT_FALSE(blocks[0].language.has_value());
    }
}

// A name is written only where the author differs from the one before, and the first comment gets
// none. For A A B A that gives two names, B before b1 and A before a3.
TEST(ReviewThreadRowText, CommentsJoinWithTheAuthorNamedWhereTheVoiceChanges) {
    struct Case {
        const char* name;
        std::vector<ReviewThreadComment> comments;
        std::string markdown;
    };
    // The last case shows that empty bodies keep their separators: nothing, a blank line, B's
    // name, a blank line, nothing, and the blank line before B's second empty body.
    const std::vector<Case> cases{
        {"none", {}, ""},
        {"one", {threadComment("A", "a1")}, "a1"},
        {"same author twice", {threadComment("A", "a1"), threadComment("A", "a2")}, "a1\n\na2"},
        {"A A B A",
         {threadComment("A", "a1"), threadComment("A", "a2"), threadComment("B", "b1"),
          threadComment("A", "a3")},
         "a1\n\na2\n\n**B**\n\nb1\n\n**A**\n\na3"},
        {"A B B A",
         {threadComment("A", "a1"), threadComment("B", "b1"), threadComment("B", "b2"),
          threadComment("A", "a2")},
         "a1\n\n**B**\n\nb1\n\nb2\n\n**A**\n\na2"},
        {"empty bodies",
         {threadComment("A", ""), threadComment("B", ""), threadComment("B", "")},
         "\n\n**B**\n\n\n\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ReviewThreadRow::markdown(test.comments), test.markdown);
    }
}

TEST(ReviewThreadRowText, AnAuthorNameReadsAsWrittenAndCannotBecomeALink) {
    // A body may define a reference "[bot]": the name "coderabbitai[bot]" must not turn into that link,
    // and a name with markup or a line break stays one bold line of literal text.
    std::vector<ReviewThreadComment> comments{
        threadComment("alice", "See below.\n\n[bot]: https://evil.invalid"),
        threadComment("coderabbitai[bot]", "Looks fine."),
        threadComment("mallory <img src=/dev/zero>\n# heading", "Hi."),
    };
    auto text = ReviewThreadRow::markdown(comments);
    auto blocks = MarkdownText::proseBlocks(text);
    std::vector<QString> prose;
    for (const auto& block : blocks) {
        // The third name holds a line break followed by "# heading". A heading or an image block
        // would mean that a name was read as Markdown.
        EXPECT_NE(block.kind, MarkdownText::ProseBlock::Kind::heading);
        EXPECT_NE(block.kind, MarkdownText::ProseBlock::Kind::image);
        if (block.kind == MarkdownText::ProseBlock::Kind::text)
            prose.push_back(MarkdownText::inlineText(block.text));
    }
    // Searches the HTML made for each text block, so markup from a name would show up as a tag and
    // literal text as escaped characters.
    auto shown = [&](const QString& needle) {
        return std::any_of(prose.begin(), prose.end(),
                           [&](const QString& html) { return html.contains(needle); });
    };
    EXPECT_TRUE(shown("coderabbitai[bot]"));
    // The closing quote matters: it is what would follow the address inside a link's attribute, so
    // the address as plain text would not match.
    EXPECT_FALSE(shown("evil.invalid\"")); // no anchor to it
    // The line break has become a space and the angle brackets are escaped.
    EXPECT_TRUE(shown("mallory &lt;img src=/dev/zero&gt; # heading"));
    EXPECT_FALSE(shown("<img"));
}

TEST(ReviewThreadRowText, AnchorStatusAndIcon) {
    auto thread = githubThread();
    EXPECT_EQ(ReviewThreadRow::anchor(thread), "Sources/App/Parser.cpp:42");
    // Without a line number the anchor is the bare path, with no colon after it.
    thread.line.reset();
    EXPECT_EQ(ReviewThreadRow::anchor(thread), "Sources/App/Parser.cpp");

    using Icon = ReviewThreadRow::ConversationIcon;
    using Colour = ReviewThreadRow::IconColour;
    struct Case {
        const char* name;
        bool resolved;
        bool pending;
        std::optional<AgentKind> reviewer;
        QString status;
        Icon icon;
    };
    // In the status word, resolved wins over a pending mark and over a local review. The icon
    // differs: a finding keeps its reviewer's icon even when resolved.
    const std::vector<Case> cases{
        {"open",
         false,
         false,
         std::nullopt,
         "GitHub",
         {"bubble.left", Colour::secondary, "Open GitHub conversation", ""}},
        {"resolved",
         true,
         false,
         std::nullopt,
         "Resolved",
         {"checkmark.bubble", Colour::green, "Resolved GitHub conversation", ""}},
        {"pending",
         false,
         true,
         std::nullopt,
         "On next push",
         {"clock.arrow.circlepath", Colour::secondary, "Will resolve after the next confirmed push",
          "Pending resolution on the next push; new comments cancel it"}},
        {"resolved and pending",
         true,
         true,
         std::nullopt,
         "Resolved",
         {"checkmark.bubble", Colour::green, "Resolved GitHub conversation", ""}},
        {"claude finding",
         false,
         false,
         AgentKind::claudeCode,
         "Local review",
         {"agent-claude", Colour::own, "Claude local review", ""}},
        {"resolved codex finding",
         true,
         false,
         AgentKind::codexCLI,
         "Resolved",
         {"agent-codex", Colour::own, "Codex local review", ""}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The thread is the GitHub one in every case; the reviewer alone turns the wording and the
        // icon into those of a local finding.
        auto shown = githubThread(test.resolved);
        EXPECT_EQ(ReviewThreadRow::statusWord(shown, test.pending, test.reviewer.has_value()), test.status);
        EXPECT_EQ(ReviewThreadRow::conversationIcon(shown, test.pending, test.reviewer), test.icon);
    }
}

// actionFaces() is checked on inputs alone, without building a row. The updating flag stands for a
// resolve-on-push action that is still running.
TEST(ReviewThreadRowActions, ButtonsFollowTheConversationsState) {
    struct Case {
        const char* name;
        bool resolved;
        bool pending;
        std::string resolveID;
        std::optional<AgentKind> reviewer;
        bool makeFix;
        bool updating;
        Face titles;
    };
    // A resolved conversation offers only the way back, even when it is marked for the next push.
    // An empty resolveID takes away the GitHub actions, while a local finding needs none.
    const std::vector<Case> cases{
        {"open on GitHub",
         false,
         false,
         "PRRT_1",
         std::nullopt,
         false,
         false,
         {"Resolve on push", "Resolve"}},
        {"resolved on GitHub", true, false, "PRRT_1", std::nullopt, false, false, {"Unresolve"}},
        {"marked for the next push", false, true, "PRRT_1", std::nullopt, false, false, {"Cancel"}},
        {"marked but already resolved", true, true, "PRRT_1", std::nullopt, false, false, {"Unresolve"}},
        {"read without an identity", false, false, "", std::nullopt, false, false, {}},
        {"while resolve on push runs",
         false,
         false,
         "PRRT_1",
         std::nullopt,
         false,
         true,
         {"Resolve on push"}},
        {"local finding",
         false,
         false,
         "",
         AgentKind::claudeCode,
         true,
         false,
         {"Resolve comment", "Make fix"}},
        {"resolved local finding", true, false, "", AgentKind::codexCLI, true, false, {"Reopen comment"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ReviewThreadRow::Inputs inputs = offered(githubThread(test.resolved, test.resolveID));
        inputs.isPendingResolution = test.pending;
        inputs.localReviewer = test.reviewer;
        if (test.reviewer)
            inputs.onToggleResolveOnPush = {}; // no caller offers it for local findings
        if (test.makeFix)
            inputs.onMakeFix = idleAction();
        // Only the titles are compared here, in the order of the faces; the part after the loop
        // covers the other fields.
        Face shown;
        for (const auto& face : ReviewThreadRow::actionFaces(inputs, test.updating))
            shown.push_back(face.title);
        EXPECT_EQ(shown, test.titles);
    }

    // Faces: busy titles, help and prominence.
    auto inputs = offered(githubThread(true));
    // The reviewer changes the hover help to that of a local finding. One face is expected, since
    // a resolved conversation has only the way back.
    inputs.localReviewer = AgentKind::claudeCode;
    auto resolved = ReviewThreadRow::actionFaces(inputs, false);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0].busyTitle, "Unresolving");
    EXPECT_EQ(resolved[0].hoverHelp, "Reopen this local finding");
    inputs = offered(githubThread());
    // A marked conversation with a fix on offer has two faces, "Cancel" first and the fix second.
    inputs.isPendingResolution = true;
    inputs.onMakeFix = idleAction();
    // Disables the fix without removing it: the second face stays prominent, and "Cancel" stays
    // usable.
    inputs.allowsFix = false;
    auto pending = ReviewThreadRow::actionFaces(inputs, false);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].busyTitle, "Updating");
    EXPECT_EQ(pending[0].hoverHelp, "Cancel resolution on the next push");
    EXPECT_TRUE(pending[1].prominent);
    EXPECT_TRUE(pending[1].disabled);
    EXPECT_FALSE(pending[0].prominent || pending[0].disabled);
}

TEST(ReviewThreadRowView, FoldsByStateUntilTheUserChoosesAndForgetsTheChoiceWhenTheStateChanges) {
    application();
    // With no choice by the user, an open conversation is unfolded, while a resolved or a marked
    // one is folded.
    ReviewThreadRow open(offered(githubThread()));
    EXPECT_TRUE(open.isExpanded());
    ReviewThreadRow resolved(offered(githubThread(true)));
    EXPECT_FALSE(resolved.isExpanded());
    auto pendingInputs = offered(githubThread());
    pendingInputs.isPendingResolution = true;
    ReviewThreadRow pending(pendingInputs);
    EXPECT_FALSE(pending.isExpanded());

    // The user unfolds the resolved one through its header; it stays so over redraws that change nothing
    // of its state, even when a comment arrives.
    auto* toggle = resolved.findChild<QAbstractButton*>("foldToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->accessibleName(), "Expand conversation at Sources/App/Parser.cpp:42");
    EXPECT_EQ(toggle->toolTip(), "Expand this conversation to read or reopen it");
    toggle->click();
    // The list is empty while the default rule holds and has one entry once the user has chosen.
    EXPECT_EQ(resolved.expandOverrides(), std::vector<bool>{true});
    EXPECT_TRUE(resolved.isExpanded());
    EXPECT_EQ(toggle->accessibleName(), "Collapse conversation at Sources/App/Parser.cpp:42");
    // Still resolved, with one more comment: new content is no change of state, so the choice must
    // survive it.
    auto more = githubThread(true);
    more.comments.push_back(threadComment("bob", "Still unsure."));
    resolved.setInputs(offered(more));
    EXPECT_TRUE(resolved.isExpanded());

    // Reopening drops the choice: the default rule holds again (open: unfolded).
    toggle->click();
    EXPECT_FALSE(resolved.isExpanded());
    // The click just before left a choice of folded. That the row is open afterwards can only come
    // from dropping that choice.
    resolved.setInputs(offered(githubThread(false)));
    EXPECT_TRUE(resolved.expandOverrides().empty());
    EXPECT_TRUE(resolved.isExpanded());

    // Marking for the next push folds an open row the user had unfolded; cancelling the mark unfolds it.
    open.toggleExpanded();
    // Folds and unfolds again, which leaves the row looking as before but with an explicit choice
    // of unfolded. The mark has to override that choice, not just the default.
    open.toggleExpanded();
    EXPECT_EQ(open.expandOverrides(), std::vector<bool>{true});
    auto marked = offered(githubThread());
    marked.isPendingResolution = true;
    open.setInputs(marked);
    EXPECT_FALSE(open.isExpanded());
    open.setInputs(offered(githubThread()));
    EXPECT_TRUE(open.isExpanded());
}

TEST(ReviewThreadRowView, AFoldedRowBuildsItsMarkdownOnlyWhenItUnfolds) {
    application();
    // Resolved, because such a row starts folded.
    ReviewThreadRow row(offered(githubThread(true)));
    EXPECT_FALSE(row.hasBuiltBody());
    EXPECT_TRUE(row.findChildren<MarkdownText*>().isEmpty());
    row.toggleExpanded();
    ASSERT_TRUE(row.hasBuiltBody());
    auto* comments = row.findChild<MarkdownText*>("comments");
    ASSERT_NE(comments, nullptr);
    // The conversation is spread over several labels, so their texts are joined before searching.
    QString shown;
    for (auto* label : comments->findChildren<QLabel*>())
        shown += label->text();
    EXPECT_TRUE(shown.contains("This loop never ends"));
    // The second author's name is part of the rendered text, since the voice changes there.
    EXPECT_TRUE(shown.contains("alice"));
    // Folding again keeps what was built, hidden.
    row.toggleExpanded();
    EXPECT_TRUE(row.hasBuiltBody());
    EXPECT_TRUE(row.findChild<QWidget*>("body")->isHidden());
}

TEST(ReviewThreadRowView, ReviewedCodeShowsOnlyWhenAskedAndPresent) {
    application();
    struct Case {
        const char* name;
        bool shows;
        std::optional<std::string> code;
        bool caption;
    };
    // An empty string counts as present and still gets its caption; only a missing value leaves
    // the part out.
    const std::vector<Case> cases{
        {"asked, present", true, "let a = 1", true},
        {"asked, empty", true, "", true},
        {"asked, absent", true, std::nullopt, false},
        {"not asked", false, "let a = 1", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto thread = localFinding();
        thread.codeContext = test.code;
        auto inputs = offered(thread);
        inputs.showsCodeContext = test.shows;
        ReviewThreadRow row(inputs);
        // The caption and the code view have to come and go together, so both are compared with
        // the same flag.
        EXPECT_EQ(row.findChild<QLabel*>("reviewedCodeCaption") != nullptr, test.caption);
        EXPECT_EQ(row.findChild<MarkdownText*>("reviewedCode") != nullptr, test.caption);
    }
}

// The reviewed code and every code block of the comments, in a quote too, are set in the user's code font.
TEST(ReviewThreadRowView, CodeIsSetInTheUsersCodeFont) {
    application();
    InMemoryUserDefaults defaults;
    // Set before the row is made, which gets the defaults by pointer through its environment; they
    // are declared first so that they outlive it.
    defaults.set("codeFontName", "DejaVu Sans Mono");
    defaults.set("codeFontSize", 17.0);
    auto thread = localFinding();
    // One fenced block at the top level and one inside a quote, which is a separate place where
    // the code font could be missed.
    thread.comments = {threadComment("Claude", "Use find:\n\n```cpp\nauto found = cache.find(key);\n```\n\n"
                                               "> As before:\n>\n> ```\n> cache[key];\n> ```")};
    auto inputs = offered(thread);
    inputs.showsCodeContext = true;
    ReviewThreadRow row(inputs, ReviewThreadRow::Environment{&defaults});

    // The expected font comes from the same defaults by way of CodeStyle. The size is also
    // compared with 17 itself, so a wrong value on both sides cannot pass.
    const QFont expected = CodeStyle(defaults).font();
    ASSERT_EQ(expected.pointSizeF(), 17);
    auto blocks = row.findChildren<CodeBlockLabel*>();
    // The code context and the two blocks of the comment.
    ASSERT_EQ(blocks.size(), 3);
    for (auto* block : blocks) {
        SCOPED_TRACE(block->text().toStdString());
        EXPECT_EQ(block->font().family(), expected.family());
        EXPECT_EQ(block->font().pointSizeF(), 17);
    }
}

TEST(ReviewThreadRowView, CopyAndEditWorkWhateverTheActionsAllow) {
    application();
    int edits = 0;
    auto thread = githubThread();
    thread.line.reset();
    // Given only so that the exact comparison below fails if the code got into the copied text.
    thread.codeContext = "secret code context";
    auto inputs = offered(thread);
    inputs.onEdit = [&] { ++edits; };
    // Turns off the action line alone; copying, editing and folding have to keep working.
    inputs.allowsActions = false;
    ReviewThreadRow row(inputs);

    auto* copy = row.findChild<QToolButton*>("copyButton");
    auto* edit = row.findChild<QToolButton*>("editButton");
    ASSERT_TRUE(copy && edit);
    EXPECT_EQ(copy->accessibleName(), "Copy this conversation");
    EXPECT_EQ(edit->accessibleName(), "Edit Sources/App/Parser.cpp");
    // A known text goes in first, so old clipboard content cannot pass for the copy.
    QGuiApplication::clipboard()->setText("before");
    copy->click();
    // The anchor, here without a line number, then one line for each comment with its author. The
    // bodies keep their Markdown as written, backticks included.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "Sources/App/Parser.cpp\noctocat: This loop never ends when `count` is zero.\nalice: Good "
              "catch, fixing it.");
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());
    edit->click();
    EXPECT_EQ(edits, 1);

    // The action line is there but refuses presses; the fold toggle still folds.
    auto* line = row.findChild<QWidget*>("actionLine");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isEnabled());
    // The buttons stay in place under the disabled line; titles() leaves out hidden buttons, not
    // disabled ones.
    EXPECT_EQ(titles(row), (Face{"Resolve on push", "Resolve"}));
    row.findChild<QAbstractButton*>("foldToggle")->click();
    EXPECT_FALSE(row.isExpanded());
}

TEST(ReviewThreadRowView, WithoutFixAllowedOnlyMakeFixIsRefused) {
    application();
    // Two gates, so that the counts tell which of the two actions a press started.
    Gate resolve;
    Gate fix;
    auto inputs = offered(localFinding());
    inputs.localReviewer = AgentKind::claudeCode;
    inputs.onToggleResolveOnPush = {};
    inputs.onToggleResolved = resolve.action();
    inputs.onMakeFix = fix.action();
    inputs.allowsFix = false;
    ReviewThreadRow row(inputs);
    EXPECT_EQ(titles(row), (Face{"Resolve comment", "Make fix"}));
    auto* makeFix = button(row, "Make fix");
    makeFix->click();
    // The press on the disabled button must not have reached the action.
    EXPECT_EQ(fix.started, 0);
    EXPECT_FALSE(makeFix->isEnabled());
    button(row, "Resolve comment")->click();
    EXPECT_EQ(resolve.started, 1);
    // Lets the resolution return and waits for it, so the action does not run on after its gate
    // has gone.
    resolve.open = true;
    ASSERT_TRUE(
        processEventsUntil([&] { return !actionButtons(row).empty() && !actionButtons(row)[0]->isBusy(); }));
}

TEST(ReviewThreadRowView, ResolveOnPushHoldsTheWholeLineUntilItReturns) {
    application();
    // mark holds the resolve-on-push action open, while resolves counts the other action and has
    // to stay at 0 to the end.
    Gate mark;
    int resolves = 0;
    auto inputs = offered(githubThread());
    inputs.onToggleResolveOnPush = mark.action();
    inputs.onToggleResolved = [&]() -> QCoro::Task<> {
        ++resolves;
        co_return;
    };
    ReviewThreadRow row(inputs);
    auto* line = row.findChild<QWidget*>("actionLine");
    ASSERT_NE(line, nullptr);
    button(row, "Resolve on push")->click();
    // The action runs up to its first wait within the click itself, so the count is 1 before any
    // events are processed.
    EXPECT_EQ(mark.started, 1);
    EXPECT_TRUE(row.isUpdatingResolution());
    EXPECT_FALSE(line->isEnabled());
    // While the mark is being set, "Resolve" is gone and the remaining button shows its busy
    // title.
    EXPECT_EQ(titles(row), Face{"Updating"});
    // A second press does nothing while it runs.
    actionButtons(row)[0]->tap();
    EXPECT_EQ(mark.started, 1);

    mark.open = true;
    // Waits for both the end of the update and the return of the second button, because the line
    // is checked right after.
    ASSERT_TRUE(processEventsUntil([&] { return !row.isUpdatingResolution() && titles(row).size() == 2; }));
    EXPECT_TRUE(line->isEnabled());
    EXPECT_EQ(titles(row), (Face{"Resolve on push", "Resolve"}));

    // The caller marks it: the row folds; unfolded again it offers only "Cancel".
    auto marked = inputs;
    // The row does not mark itself when the action returns; the mark comes from the caller through
    // setInputs.
    marked.isPendingResolution = true;
    row.setInputs(marked);
    EXPECT_FALSE(row.isExpanded());
    row.toggleExpanded();
    EXPECT_EQ(titles(row), Face{"Cancel"});
    EXPECT_EQ(resolves, 0);
}

TEST(ReviewThreadRowView, ARowGoneWhileItsActionRunsIsLeftAlone) {
    application();
    // Lives on the stack before the row is made and outlasts it, since the action goes on counting
    // in it after the row is deleted.
    Gate mark;
    auto inputs = offered(githubThread());
    inputs.onToggleResolveOnPush = mark.action();
    auto* row = new ReviewThreadRow(inputs);
    button(*row, "Resolve on push")->click();
    EXPECT_TRUE(row->isUpdatingResolution());
    // Deleted while the action waits at the gate, as when a list drops a row during a request.
    delete row;
    mark.open = true;
    // The action returns into nothing: no row is touched after it went.
    ASSERT_TRUE(processEventsUntil([&] { return mark.finished == 1; }));
    // One more round of events, so that anything queued when the action returned still runs inside
    // this test.
    QCoreApplication::processEvents();
}

TEST(ReviewThreadRowView, TheReadOnlyRowOffersNothingButFoldAndCopy) {
    application();
    // Only the thread and the reviewer are filled in. A missing onEdit hides the edit button and
    // missing actions give no buttons, yet the action line itself is still built.
    ReviewThreadRow::Inputs inputs;
    inputs.thread = localFinding();
    inputs.localReviewer = AgentKind::codexCLI;
    ReviewThreadRow row(inputs);
    EXPECT_TRUE(row.findChild<QToolButton*>("editButton")->isHidden());
    EXPECT_FALSE(row.findChild<QToolButton*>("copyButton")->isHidden());
    EXPECT_TRUE(titles(row).empty());
    ASSERT_NE(row.findChild<QWidget*>("actionLine"), nullptr);
}

TEST(ReviewThreadRowView, AThreadWithoutCommentsShowsAnEmptyAuthorAndText) {
    application();
    auto thread = githubThread();
    // With no first comment there is no author to name; the row still has to build its author
    // label and its comments view.
    thread.comments.clear();
    ReviewThreadRow row(offered(thread));
    EXPECT_TRUE(row.findChild<QLabel*>("author")->text().isEmpty());
    auto* comments = row.findChild<MarkdownText*>("comments");
    ASSERT_NE(comments, nullptr);
    for (auto* label : comments->findChildren<QLabel*>())
        EXPECT_TRUE(label->text().isEmpty());
}

TEST(ReviewThreadRowView, LinksInCommentsGoToTheHost) {
    application();
    // The row hands the address to the callback of its environment; the test collects the
    // addresses instead of opening them.
    std::vector<QUrl> opened;
    auto thread = githubThread();
    thread.comments = {threadComment("octocat", "See [the docs](https://docs.invalid/page).")};
    ReviewThreadRow row(offered(thread), {.openLink = [&](const QUrl& url) { opened.push_back(url); }});
    QLabel* prose = nullptr;
    // Finds the label by the address in its text, since a Markdown link keeps its target in the
    // label's markup.
    for (auto* label : row.findChildren<QLabel*>())
        if (label->text().contains("docs.invalid"))
            prose = label;
    ASSERT_NE(prose, nullptr);
    // Emits the signal a label sends when its link is clicked, which saves finding the link's
    // place on screen.
    emit prose->linkActivated(QStringLiteral("https://docs.invalid/page"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://docs.invalid/page"));
}

TEST(ReviewThreadRowView, UnfoldingAShownRowFadesTheConversationIn) {
    application();
    ReviewThreadRow row(offered(githubThread(true)));
    // Shown before it is unfolded: the fade belongs to a row already on screen. The body is built
    // by the unfolding and looked up only afterwards.
    row.show();
    row.toggleExpanded();
    auto* body = row.findChild<QWidget*>("body");
    ASSERT_NE(body, nullptr);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(body->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // Read before any events run, so the fade has only begun.
    EXPECT_LT(fade->opacity(), 1);
    // Once in, the part is drawn plainly again.
    ASSERT_TRUE(processEventsUntil([&] { return body->graphicsEffect() == nullptr; }));

    // A row first shown unfolded appears at once.
    ReviewThreadRow open(offered(githubThread()));
    open.show();
    EXPECT_EQ(open.findChild<QWidget*>("body")->graphicsEffect(), nullptr);
}

TEST(ReviewThreadRowView, ARedrawWhileResolvingKeepsTheBusyButtonUntilItReturns) {
    application();
    Gate resolve;
    auto inputs = offered(githubThread());
    // Leaves "Resolve" as the only button, so the first entry below is sure to be the one that was
    // pressed.
    inputs.onToggleResolveOnPush = {};
    inputs.onToggleResolved = resolve.action();
    ReviewThreadRow row(inputs);
    button(row, "Resolve")->click();
    ASSERT_EQ(resolve.started, 1);

    // A poll brings a new comment while the resolution runs: the text is redrawn, the press still holds.
    auto polled = githubThread();
    polled.comments.push_back(threadComment("bob", "One more thing about `count`."));
    auto redrawn = inputs;
    redrawn.thread = polled;
    // Redraws in the middle of the action. The text has to change at once, but the busy button
    // must not be replaced by a fresh one that could be pressed again.
    row.setInputs(redrawn);
    QString shown;
    for (auto* label : row.findChild<MarkdownText*>("comments")->findChildren<QLabel*>())
        shown += label->text();
    EXPECT_TRUE(shown.contains("One more thing"));
    auto buttons = actionButtons(row);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(buttons[0]->isBusy());
    // A press while busy must not start a second run, so the count stays at 1.
    buttons[0]->tap();
    EXPECT_EQ(resolve.started, 1);

    // GitHub now reports it resolved; the row folds, and unfolded offers the way back once the press ends.
    auto resolved = redrawn;
    resolved.thread.isResolved = true;
    // A change of state during the action folds the row although the press has not ended.
    row.setInputs(resolved);
    EXPECT_FALSE(row.isExpanded());
    resolve.open = true;
    row.toggleExpanded();
    // The title changes to "Unresolve" only after the action has returned, so events have to run
    // first.
    ASSERT_TRUE(processEventsUntil([&] { return titles(row) == Face{"Unresolve"}; }));
    EXPECT_FALSE(actionButtons(row)[0]->isBusy());
}

TEST(ReviewThreadRowView, AHostRedrawingFromALinkClickIsSafe) {
    application();
    auto thread = githubThread();
    thread.comments = {threadComment("octocat", "See [the docs](https://docs.invalid/page).")};
    // Declared before it is filled, because the callback below refers to it. The callback runs
    // only on a link click, when the row exists.
    std::unique_ptr<ReviewThreadRow> row;
    int opened = 0;
    // The host answers a link by reloading the conversation, which brings a new comment.
    row = std::make_unique<ReviewThreadRow>(offered(thread),
                                            ReviewThreadRow::Environment{.openLink = [&](const QUrl&) {
                                                ++opened;
                                                // Copies the test's own thread, which stays as it
                                                // was; the reload adds one comment to the original.
                                                auto reloaded = thread;
                                                reloaded.comments.push_back(threadComment("bob", "Read it."));
                                                // Runs inside the label's own signal: the row is
                                                // redrawn while the label that was clicked is still
                                                // sending it.
                                                row->setInputs(offered(reloaded));
                                            }});
    QLabel* prose = nullptr;
    for (auto* label : row->findChildren<QLabel*>())
        if (label->text().contains("docs.invalid"))
            prose = label;
    ASSERT_NE(prose, nullptr);
    emit prose->linkActivated(QStringLiteral("https://docs.invalid/page"));
    EXPECT_EQ(opened, 1);
    // Lets anything the redraw queued run before the text is read.
    QCoreApplication::processEvents();
    QString shown;
    // The labels are looked up again, since the redraw may have replaced the ones found before the
    // click.
    for (auto* label : row->findChild<MarkdownText*>("comments")->findChildren<QLabel*>())
        shown += label->text();
    EXPECT_TRUE(shown.contains("Read it."));
}
