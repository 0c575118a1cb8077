/*
 * Drives the conversations page as a user would and checks what it shows and what it tells its
 * owner. Page builds the view over a rig and records the callbacks; the helpers find widgets by
 * text or object name. The view replaces whole parts of itself when its state changes, so the
 * helpers first let old widgets go, and tests look widgets up again after a change. The list and
 * the reader fill at different times: loaded() waits for the list and for a reader to exist,
 * readerShows() for a particular conversation's entries.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "SessionFeature/Conversations/RepositorySessionsView.h"
#include "SessionFeature/Conversations/TranscriptLogView.h"
#include "SessionFeatureTests/Conversations/ConversationsRig.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// Lets replaced states go before the page is searched.
void settle() {
    // A plain processEvents call does not deliver deferred deletions, so they are sent explicitly.
    // Without this, a search could still find widgets of the state just replaced, with the same
    // texts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Matches the whole text and gives null if there is no such button. Settling may destroy replaced
// widgets, so pointers from earlier lookups should not be kept across a change of state.
QPushButton* button(QWidget& page, const QString& text) {
    settle();
    for (auto* found : page.findChildren<QPushButton*>())
        if (found->text() == text)
            return found;
    return nullptr;
}

// Hidden buttons are included as well, since findChildren does not look at visibility. Comparing
// the list therefore checks which buttons exist and their order.
QStringList buttonTexts(QWidget& page) {
    settle();
    QStringList texts;
    for (auto* found : page.findChildren<QPushButton*>())
        texts << found->text();
    return texts;
}

// Compares the label's raw text, so markup in a title has to be given literally.
QLabel* labelWithText(QWidget& page, const QString& text) {
    settle();
    for (auto* found : page.findChildren<QLabel*>())
        if (found->text() == text)
            return found;
    return nullptr;
}

// Null when the page has no list, as in the empty state.
QListWidget* list(QWidget& page) {
    settle();
    return page.findChild<QListWidget*>(QStringLiteral("conversations"));
}

QStringList rowTexts(QListWidget& rows, const char* name) {
    QStringList texts;
    // Relies on a widget being set for the row and on a label with that object name inside it;
    // neither is checked.
    for (int row = 0; row < rows.count(); ++row)
        texts << rows.itemWidget(rows.item(row))->findChild<QLabel*>(QString::fromLatin1(name))->text();
    return texts;
}

// A page and what its owner was told.
struct Page {
    std::vector<std::optional<std::string>> focused;
    int newSessions = 0;
    int editors = 0;
    int resumed = 0;
    // Declared last, so it is destroyed first, while the records its callbacks write to still
    // exist.
    std::unique_ptr<RepositorySessionsView> view;

    Page(ConversationsRig& rig, Repository repository, std::optional<std::string> worktree,
         std::shared_ptr<LaunchProgress> progress, bool withFocus = true) {
        // The callbacks capture this, so a Page has to stay where it was constructed.
        RepositorySessionsView::Actions actions;
        // Without it the focus callback stays empty, which the view has to accept.
        if (withFocus)
            actions.onWorktreeFocus = [this](std::optional<std::string> path) { focused.push_back(path); };
        actions.onNewSession = [this] { ++newSessions; };
        actions.onOpenEditor = [this] { ++editors; };
        actions.onResumed = [this]() -> QCoro::Task<> {
            ++resumed;
            co_return;
        };
        view = std::make_unique<RepositorySessionsView>(std::move(repository), rig.service(),
                                                        std::move(worktree), std::move(progress),
                                                        std::move(actions), rig.errors);
        // A fixed size keeps layout and snapshots independent of the widget's default size.
        view->resize(720, 640);
        view->show();
    }

    // Until the load has ended and the reader shows what the selection asks for.
    void loaded() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->hasLoaded(); }, 15000));
        // The end of the load fills the list, but the reader may come later, so it is awaited
        // separately.
        readerSettled();
    }
    void readerSettled() {
        auto& model = *view->model();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Three states count as settled: an empty list, which has no reader to wait for;
                // no selection, shown by its placeholder; and a selection with some reader
                // present. Whose conversation that reader holds is not checked here.
                if (model.sessions().empty())
                    return true;
                if (!model.selected())
                    return labelWithText(*view, "No conversation selected") != nullptr;
                return view->reader() != nullptr;
            },
            15000));
    }
    // Until the reader holds the entries of the conversation with that first text.
    void readerShows(const std::string& firstText) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The reader can be missing or still empty while a transcript is being read, so
                // both are ruled out before front() is used.
                return view->reader() && !view->reader()->entries().empty() &&
                       view->reader()->entries().front().text == firstText;
            },
            15000))
            << firstText;
    }
};

TEST(RepositorySessionsViewTest, HeaderButtonsFollowTheSelectionAndItsFolder) {
    using Buttons = RepositorySessionsView::HeaderButtons;
    struct Case {
        bool editor, newSession, selected, folderExists;
        Buttons expected;
    };
    // The cases cover the four combinations of selection and folder. The first two flags pass
    // through unchanged. The third is set for a selection whose folder is missing, the fourth for
    // a selection whose folder exists; with nothing selected both stay off, even if a folder
    // exists.
    const std::vector<Case> cases{
        {true, true, false, false, {true, true, false, false}},
        {false, false, true, true, {false, false, false, true}},
        {true, false, true, false, {true, false, true, false}},
        {false, true, false, true, {false, true, false, false}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(RepositorySessionsView::headerButtons(test.editor, test.newSession, test.selected,
                                                        test.folderExists),
                  test.expected);
    EXPECT_EQ(RepositorySessionsView::pageTitle(Repository{"shop", "/src/shop"}, std::nullopt),
              "Conversations in shop");
    EXPECT_EQ(RepositorySessionsView::pageTitle(Repository{"shop", "/src/shop"}, "/w/shop/x"),
              "Conversations in this worktree");
}

TEST(RepositorySessionsViewTest, RepositoryScopeListsEveryConversationAndFollowsTheSelection) {
    ConversationsRig rig;
    // Has to be written before the page is made, so that its load reads this version.
    rig.writeRichTranscript();
    Page page(rig, rig.repository, std::nullopt, rig.progress);
    // Loading first, named after the repository.
    EXPECT_TRUE(labelWithText(*page.view, "Loading conversations…"));
    page.loaded();
    auto& view = *page.view;

    EXPECT_TRUE(labelWithText(view, "Conversations in shop"));
    // The newest conversation ran in a worktree that is gone: it is offered a fresh one.
    EXPECT_THAT(buttonTexts(view), ElementsAre("Editor", "Start session", "Resume in new worktree"));
    EXPECT_EQ(button(view, "Start session")->toolTip(),
              "Start an agent session on the default branch, in this checkout without a new worktree");
    EXPECT_EQ(button(view, "Editor")->toolTip(),
              "Edit files in this repository's main checkout, in this pane");
    // One report with no path: the newest conversation is selected, but its folder does not exist.
    EXPECT_THAT(page.focused, ElementsAre(std::nullopt));

    auto* rows = list(view);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->height(), 200);
    // The last title is the main checkout's folder name, standing in for the empty title of
    // c-main.
    EXPECT_THAT(rowTexts(*rows, "rowTitle"),
                ElementsAre("Try the old idea", "Fix the cart <b>now</b>", "Codex work", "shop"));
    // The folder above the repository belongs to the sandbox, so the expected location is computed
    // rather than written out.
    const auto parent = fs::path(rig.repository.path).parent_path().filename().string();
    EXPECT_THAT(rowTexts(*rows, "rowLocation"),
                ElementsAre("shop/old-idea (deleted)", "shop/fix-cart", "shop/fix-cart",
                            QString::fromStdString(parent + "/shop")));
    // Titles are the agent's text: never read as markup.
    EXPECT_EQ(rows->itemWidget(rows->item(1))->findChild<QLabel*>("rowTitle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows->currentRow(), 0);
    page.readerShows("Try the old idea");

    // Picking the live worktree's conversation: the owner hears of its folder, it resumes in place.
    rows->setCurrentRow(1);
    page.readerShows("Fix the cart <b>now</b>");
    EXPECT_THAT(page.focused, ElementsAre(std::nullopt, rig.live));
    ASSERT_TRUE(button(view, "Resume here"));
    EXPECT_TRUE(button(view, "Resume here")->isEnabled());
    EXPECT_FALSE(button(view, "Resume in new worktree"));

    // Cleared: nothing to resume or read.
    list(view)->clearSelection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelWithText(view, "No conversation selected"); }, 15000));
    EXPECT_TRUE(labelWithText(view, "Pick a conversation above to read it."));
    // With nothing selected the button goes back to its in-place wording but is disabled.
    EXPECT_FALSE(button(view, "Resume here")->isEnabled());
    EXPECT_THAT(page.focused, ElementsAre(std::nullopt, rig.live, std::nullopt));
}

TEST(RepositorySessionsViewTest, AWorktreeWithoutConversationsShowsTheEmptyState) {
    ConversationsRig rig;
    // The folder exists but has no conversation, so the empty list comes from the transcripts and
    // not from a missing folder. The page also gets neither launch progress nor a focus callback,
    // so it has to work without them.
    auto empty = rig.transcripts.worktrees + "/shop/nothing-yet";
    fs::create_directories(empty);
    Page page(rig, rig.repository, empty, nullptr, false);
    page.loaded();
    auto& view = *page.view;
    EXPECT_TRUE(labelWithText(view, "Conversations in this worktree"));
    // A worktree scope says "New session" where the repository scope says "Start session".
    EXPECT_THAT(buttonTexts(view), ElementsAre("Editor", "New session", "Resume here"));
    EXPECT_FALSE(button(view, "Resume here")->isEnabled());
    EXPECT_EQ(button(view, "New session")->toolTip(),
              "Start a fresh agent session in this worktree instead of continuing one");
    EXPECT_EQ(button(view, "Editor")->toolTip(),
              "Edit this worktree's files in this pane; this list is a click away");
    EXPECT_TRUE(labelWithText(view, "No conversations yet"));
    EXPECT_TRUE(labelWithText(view, "Every agent conversation in this repository appears here, resumable."));
    EXPECT_FALSE(list(view));

    button(view, "Editor")->click();
    button(view, "New session")->click();
    EXPECT_EQ(page.editors, 1);
    EXPECT_EQ(page.newSessions, 1);

    snapshot(view, QStringLiteral("conversations-empty"));
    view.setPalette(darkPalette());
    // Lets the page finish reacting to the new palette before the dark picture is taken.
    settle();
    snapshot(view, QStringLiteral("conversations-empty-dark"));
}

TEST(RepositorySessionsViewTest, AResumeCoversThePageAndAFailedOneReturnsToTheList) {
    struct Case {
        const char* name;
        bool narrated;
        QString step;
    };
    const std::vector<Case> cases{
        {"with the dashboard's narration", true, "Resuming into a fresh worktree"},
        {"without a narration", false, "Waiting on the agent's interface to come up"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ConversationsRig rig;
        // No git repository: each fresh worktree fails to be made.
        auto broken = rig.transcripts.fixture.sandbox / "not-a-repository";
        fs::create_directories(broken);
        // The page either follows the progress it is given or, with null, has to show steps of its
        // own. The two cases expect different first steps for that reason.
        Page page(rig, Repository{"shop", broken}, std::nullopt, test.narrated ? rig.progress : nullptr);
        page.loaded();
        auto& view = *page.view;
        auto model = view.model();
        // The broken repository has no conversations, so the selection is set directly. It is not
        // in the list and has no known folder, which is why a new worktree is offered.
        model->setSelected(TranscriptSession{"s1", "s1", "/gone.jsonl"});
        ASSERT_TRUE(button(view, "Resume in new worktree"));
        button(view, "Resume in new worktree")->click();

        // The click starts the resume at once, so the state is checked before the event loop runs
        // again.
        ASSERT_TRUE(model->isResuming());
        settle();
        EXPECT_TRUE(labelWithText(view, "Resuming the conversation…"));
        auto* progress = view.findChild<LaunchProgressView*>();
        ASSERT_TRUE(progress);
        // The steps arrive after the progress view appears. Just the start of the first one is
        // compared, so it may carry further text.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !progress->stepTexts().isEmpty(); }, 15000));
        EXPECT_TRUE(progress->stepTexts().front().startsWith(test.step))
            << progress->stepTexts().front().toStdString();

        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isResuming(); }, 30000));
        // The failed resume uncovers the page again, which here means the empty state. The two
        // failed attempts add up to one error entry, and the owner is not told of a resume.
        EXPECT_TRUE(labelWithText(view, "No conversations yet"));
        EXPECT_EQ(page.resumed, 0);
        EXPECT_EQ(rig.errors.entries().size(), 1u);
    }
}

TEST(RepositorySessionsViewTest, DeletingReplacesTheListAndSelectsTheNewestLeft) {
    ConversationsRig rig;
    Page page(rig, rig.repository, rig.live, rig.progress, false);
    page.loaded();
    auto& view = *page.view;
    auto model = view.model();
    ASSERT_EQ(list(view)->count(), 2);
    auto newest = model->sessions()[0].session;
    // Selects the Codex conversation, so the deletion below removes one that is not being read.
    list(view)->setCurrentRow(1);
    page.readerShows("Codex work");

    model->deleteConversation(newest);
    // The list widget is replaced rather than edited, so it is fetched anew on each poll and may
    // be missing for a moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list(view) && list(view)->count() == 1; }, 15000));
    EXPECT_FALSE(fs::exists(newest.path));
    EXPECT_THAT(rowTexts(*list(view), "rowTitle"), ElementsAre("Codex work"));
    EXPECT_EQ(list(view)->currentRow(), 0);
    page.readerShows("Codex work");
}

TEST(RepositorySessionsViewTest, AnotherScopeWhileLoadingStartsOverWithANewModel) {
    ConversationsRig rig;
    Page page(rig, rig.repository, rig.live, rig.progress);
    auto first = page.view->model();
    // Called without waiting in between, so the first scope's load has not been given the chance
    // to finish.
    page.view->setScope(rig.repository, rig.gone);
    EXPECT_NE(page.view->model(), first);
    EXPECT_EQ(page.view->identity(), rig.repository.path + "#" + rig.gone);
    page.loaded();
    // The first visit's load may end too; it writes nothing into the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasLoaded(); }, 15000));
    settle();
    EXPECT_THAT(rowTexts(*list(*page.view), "rowTitle"), ElementsAre("Try the old idea"));
    // One report, from the second scope, whose folder is gone. Had the first load reached the
    // page, its selection would have added the live worktree's path.
    EXPECT_THAT(page.focused, ElementsAre(std::nullopt));
}

TEST(RepositorySessionsViewTest, TheLastSelectionWinsTheReader) {
    ConversationsRig rig;
    rig.writeRichTranscript();
    Page page(rig, rig.repository, rig.live, rig.progress, false);
    page.loaded();
    auto model = page.view->model();
    page.readerShows("Fix the cart <b>now</b>");
    // Three selections in a row: whichever parse ends last, the reader ends on the last selection.
    model->setSelected(model->sessions()[1].session);
    model->setSelected(model->sessions()[0].session);
    model->setSelected(model->sessions()[1].session);
    page.readerShows("Codex work");
    // Gives results still queued from the earlier selections a turn before the reader is checked
    // again; a late one must not replace the last selection.
    settle();
    EXPECT_EQ(page.view->reader()->entries().front().text, "Codex work");
}

TEST(RepositorySessionsViewTest, PicturesOfAReadConversation) {
    ConversationsRig rig;
    rig.writeRichTranscript();
    Page page(rig, rig.repository, std::nullopt, rig.progress);
    page.loaded();
    auto& view = *page.view;
    list(view)->setCurrentRow(1);
    page.readerShows("Fix the cart <b>now</b>");
    settle();
    auto picture = snapshot(view, QStringLiteral("conversations-transcript"));
    // The reader shows its last entry: the assistant's closing line lies in view.
    auto* reader = view.reader();
    ASSERT_TRUE(reader);
    // A value equal to the maximum means the reader is scrolled to its very end.
    EXPECT_EQ(reader->verticalScrollBar()->value(), reader->verticalScrollBar()->maximum());
    view.setPalette(darkPalette());
    settle();
    snapshot(view, QStringLiteral("conversations-transcript-dark"));
}

} // namespace

namespace {

TEST(RepositorySessionsViewTest, ANewInterfaceFontRedrawsThePageWithoutReadingTheTranscriptAgain) {
    ConversationsRig rig;
    auto path = rig.writeRichTranscript();
    InMemoryUserDefaults store;
    // Store and settings are declared before the page, so they outlive the view that uses them.
    ObservableDefaults fonts(store);
    Page page(rig, rig.repository, rig.live, rig.progress, false);
    page.view->setFontSettings(fonts);
    page.loaded();
    page.readerShows("Fix the cart <b>now</b>");
    // Taken while the store is still empty, so it is the title's size at the default interface
    // size. Adding 5 to the setting must add exactly 5 to the title.
    const double before = labelWithText(*page.view, "Conversations in this worktree")->font().pointSizeF();

    // Gone from disk: a reader that read the file again would show an empty transcript.
    fs::remove(path);
    store.set(AppSettings::interfaceFontSizeKey, InterfaceStyle::defaultPointSize() + 5);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up on each poll, because the redraw may replace the label.
            auto* title = labelWithText(*page.view, "Conversations in this worktree");
            return title && title->font().pointSizeF() == before + 5;
        },
        15000));
    ASSERT_TRUE(page.view->reader());
    EXPECT_EQ(page.view->reader()->entries().front().text, "Fix the cart <b>now</b>");
    // The expected size is computed from the changed store, so the reader must have taken on the
    // new font while keeping its entries.
    EXPECT_EQ(page.view->reader()->font().pointSizeF(),
              InterfaceStyle(store).font(TextStyle::callout).pointSizeF());
}

} // namespace
