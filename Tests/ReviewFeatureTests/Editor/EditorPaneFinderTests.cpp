// The finder of an editor pane over a real repository: names through the real listing tool,
// contents through the real search tool, stale searches dropped, keys, and picking.

#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "ReviewFeature/Editor/FinderResultRow.h"
#include "ReviewFeatureTests/Editor/EditorPaneRig.h"

#include <QLineEdit>
#include <QToolButton>

namespace corvanta::testing {
namespace {

using EditorPaneFinderTest = EditorPaneRig;

std::vector<std::string> filesOf(const EditorPane& pane) {
    std::vector<std::string> files;
    for (const auto& result : pane.results())
        files.push_back(result.file);
    return files;
}

bool listShown(const EditorPane& pane) {
    return !pane.resultsList()->isHidden();
}

// The pane's own service calls (the open file's are the file view's): its content searches once the
// file list is in.
const ViewTasks& searchesOf(const EditorPane& pane) {
    auto* tasks = pane.findChild<ViewTasks*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_NE(tasks, nullptr);
    return *tasks;
}

TEST_F(EditorPaneFinderTest, FileNamesAreRankedAsTypedAndTheListShowsOnlyForAQuery) {
    for (int index = 0; index < 30; ++index)
        write("src/widget" + std::to_string(index) + ".c", "");
    write("docs/guide.md", "");
    auto shown = pane();
    loaded(*shown);
    EXPECT_FALSE(shown->clearButton()->isVisibleTo(shown.get()));
    EXPECT_EQ(shown->finderField()->placeholderText(), "Find files");

    QTest::keyClicks(shown->finderField(), "widg");
    EXPECT_EQ(shown->query(), "widg");
    EXPECT_EQ(defaults.string("finderQuery.utility"), "widg");
    EXPECT_EQ(shown->results().size(), 12u);
    EXPECT_TRUE(listShown(*shown));
    EXPECT_TRUE(shown->clearButton()->isVisibleTo(shown.get()));
    EXPECT_EQ(shown->resultsList()->rowCount(), 12);
    EXPECT_LE(shown->resultsList()->height(), 180);

    QTest::keyClicks(shown->finderField(), "  ");
    EXPECT_EQ(shown->results().size(), 12u); // spaces in the query are ignored
    shown->finderField()->clear();
    QTest::keyClicks(shown->finderField(), "gUIde");
    EXPECT_EQ(filesOf(*shown), std::vector<std::string>{"docs/guide.md"});
}

TEST_F(EditorPaneFinderTest, ArrowsMoveTheHighlightWithoutWrappingAndReturnOpensIt) {
    write("alpha.txt", "");
    write("alps.txt", "");
    write("beta.txt", "");
    auto shown = pane();
    loaded(*shown);
    auto* field = shown->finderField();
    // Return with no results opens nothing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(defaults.contains("editorFileRequest"));

    QTest::keyClicks(field, "al");
    ASSERT_EQ(filesOf(*shown), (std::vector<std::string>{"alps.txt", "alpha.txt"}));
    EXPECT_EQ(shown->highlighted(), 0);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(shown->highlighted(), 0);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(shown->highlighted(), 1);
    EXPECT_TRUE(shown->resultsList()->isHighlighted(1));
    // Typing again starts the highlight over.
    QTest::keyClicks(field, "p");
    EXPECT_EQ(shown->highlighted(), 0);
    QTest::keyClick(field, Qt::Key_Down);

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(defaults.string("editorFilePath"), "alpha.txt");
    EXPECT_EQ(defaults.integer("editorFileLine"), 0);
    EXPECT_EQ(defaults.string("editorFileWorktree"), repository);
    EXPECT_EQ(defaults.integer("editorFileRequest"), 1);
    EXPECT_EQ(shown->query(), "");
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(shown->results().empty());
    EXPECT_FALSE(listShown(*shown));
    // A pick never opens in this pane by itself: the main window routes the request.
    EXPECT_FALSE(shown->target());

    // A highlight beyond the results opens nothing.
    QTest::keyClicks(field, "beta");
    shown->setHighlighted(5);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(defaults.integer("editorFileRequest"), 1);
}

TEST_F(EditorPaneFinderTest, EscapeAndTheClearButtonEmptyQueryAndResults) {
    write("alpha.txt", "");
    auto shown = pane();
    loaded(*shown);
    for (int way = 0; way < 2; ++way) {
        QTest::keyClicks(shown->finderField(), "alp");
        ASSERT_EQ(shown->results().size(), 1u);
        if (way == 0)
            QTest::keyClick(shown->finderField(), Qt::Key_Escape);
        else
            shown->clearButton()->click();
        EXPECT_EQ(shown->query(), "") << way;
        EXPECT_TRUE(shown->results().empty()) << way;
        EXPECT_FALSE(listShown(*shown)) << way;
        EXPECT_FALSE(shown->clearButton()->isVisibleTo(shown.get())) << way;
    }
}

TEST_F(EditorPaneFinderTest, ContentsAreSearchedFromThreeCharactersAndHitsShowPathLineAndPreview) {
    write("src/main.c", "int x;\n\t  needle here  \nneedle again\n");
    auto shown = pane();
    loaded(*shown);
    shown->contentsModeButton()->click();
    EXPECT_TRUE(defaults.boolean("finderSearchesContents.utility"));
    EXPECT_EQ(shown->finderField()->placeholderText(), "Search contents");
    const auto& tasks = searchesOf(*shown);
    QTest::keyClicks(shown->finderField(), "ne");
    // Two characters start no search: none runs, and none comes back later.
    EXPECT_EQ(tasks.running(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks.running() == 0; }, 15000));
    EXPECT_TRUE(shown->results().empty());
    QTest::keyClicks(shown->finderField(), "e");
    EXPECT_EQ(tasks.running(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->results().size() == 2; }));
    EXPECT_EQ(shown->results()[0], (FinderResult{"src/main.c", 2, "needle here"}));
    EXPECT_EQ(shown->results()[1], (FinderResult{"src/main.c", 3, "needle again"}));
    auto* row = shown->resultsList()->rowFrame(0)->findChild<FinderResultRow*>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->location(), "src/main.c:2");
    EXPECT_EQ(row->preview(), "needle here");
    EXPECT_STREQ(row->symbol(), "text.magnifyingglass");

    // Picking a hit asks for its line.
    QTest::keyClick(shown->finderField(), Qt::Key_Down);
    QTest::keyClick(shown->finderField(), Qt::Key_Return);
    EXPECT_EQ(defaults.string("editorFilePath"), "src/main.c");
    EXPECT_EQ(defaults.integer("editorFileLine"), 3);
}

TEST_F(EditorPaneFinderTest, HitsOfAStaleModeOrAShortenedQueryAreDropped) {
    write("notes.txt", "needle\n");
    auto shown = pane();
    loaded(*shown);
    shown->setSearchesContents(true);
    const auto& tasks = searchesOf(*shown);
    bool changed = false;

    // The user switches to file names while the search runs.
    shown->setQuery("needle");
    ASSERT_EQ(tasks.running(), 1);
    shown->setSearchesContents(false);
    EXPECT_TRUE(shown->results().empty()); // no file is named so
    shown->setQuery("notes");
    ASSERT_EQ(filesOf(*shown), std::vector<std::string>{"notes.txt"});
    // The search comes back after the switch, and its hits are dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks.running() == 0; }, 15000));
    EXPECT_EQ(filesOf(*shown), std::vector<std::string>{"notes.txt"});

    // The query is cut back to two characters while a search runs.
    shown->setSearchesContents(true);
    shown->setQuery("needle");
    ASSERT_GE(tasks.running(), 1);
    shown->setQuery("ne");
    QObject::connect(shown.get(), &EditorPane::resultsChanged, [&] { changed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks.running() == 0; }, 15000));
    EXPECT_TRUE(shown->results().empty());
    EXPECT_FALSE(changed);
}

TEST_F(EditorPaneFinderTest, HostileNamesAndQueriesAreTakenLiterally) {
    write("-rf", "dash file\n");
    write("a\nb.txt", "line break\n");
    write(":(glob)*.c", "magic\n");
    write("it's \"quoted\".txt", "--pre=cat\n");
    auto shown = pane();
    loaded(*shown);
    auto files = shown->files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"-rf", ":(glob)*.c", "README", "a\nb.txt", "it's \"quoted\".txt"}));

    // Each is found by name and asked for exactly as listed.
    for (const auto& [query, file] :
         std::vector<std::pair<std::string, std::string>>{{"-rf", "-rf"},
                                                          {"glob", ":(glob)*.c"},
                                                          {"ab.txt", "a\nb.txt"},
                                                          {"quoted", "it's \"quoted\".txt"}}) {
        shown->setQuery(query);
        ASSERT_FALSE(shown->results().empty()) << query;
        EXPECT_EQ(shown->results()[0].file, file) << query;
        shown->pickHighlighted();
        EXPECT_EQ(defaults.string("editorFilePath"), file) << query;
    }

    // A query that looks like an option of the search tool is searched for as text.
    shown->setSearchesContents(true);
    shown->setQuery("--pre=cat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->results().empty(); }));
    EXPECT_EQ(shown->results()[0], (FinderResult{"it's \"quoted\".txt", 1, "--pre=cat"}));
    shown->setQuery("-rf");
    for (int round = 0; round < 50; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(shown->results().empty()); // no file holds that text; the name does not count
}

TEST_F(EditorPaneFinderTest, ARememberedQueryRunsOnceTheFilesAreListedAndIsSharedByTheRole) {
    write("alpha.txt", "");
    defaults.set("finderQuery.utility", UserDefaults::Value(std::string("alp")));
    auto shown = pane();
    EXPECT_EQ(shown->finderField()->text(), "alp");
    loaded(*shown);
    EXPECT_EQ(filesOf(*shown), std::vector<std::string>{"alpha.txt"});

    // Another pane of the role follows the query; the other role keeps its own.
    auto second = pane(EditorPaneRole::utility, fixture.sandbox.makeRepository("other").path);
    auto centre = pane(EditorPaneRole::centre);
    loaded(*second);
    loaded(*centre);
    shown->setQuery("READ");
    EXPECT_EQ(second->finderField()->text(), "READ");
    EXPECT_EQ(filesOf(*second), std::vector<std::string>{"README"});
    EXPECT_EQ(centre->query(), "");
}

TEST_F(EditorPaneFinderTest, PickingWithCtrlHeldOpensOutsideAndClearsTheFinder) {
    write("alpha.txt", "");
    auto shown = pane();
    loaded(*shown);
    commandHeld = true;
    shown->setQuery("alp");
    shown->pickHighlighted();
    EXPECT_EQ(openedOutside, std::vector<std::string>{repository + "/alpha.txt"});
    EXPECT_FALSE(defaults.contains("editorFileRequest"));
    EXPECT_EQ(shown->query(), "");
    EXPECT_TRUE(shown->results().empty());
}

} // namespace
} // namespace corvanta::testing
