/*
 * Renders the utility pane to pictures, one tab after another, in a single window with one
 * selected row. For each state it sets the tab, waits where the content arrives later, then hands
 * the pane to savePictures. Shell and browser need such waits because a child process and the web
 * engine work on their own time. The steps build on one another, so the order matters: the log is
 * emptied, filled, and then given an unread entry for the badge.
 */
#include "AppTests/Support/WindowPictures.h"
#include "AppTests/Utility/UtilityRig.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/PseudoTerminalProcess.h"
#include "SessionFeature/Browser/BrowserView.h"
#include "SessionFeature/Browser/WebPane.h"
#include "Utility/BrowserLayers.h"
#include "Utility/ErrorsPane.h"
#include "Utility/ShellLayers.h"
#include "Utility/SwitchedUtility.h"
#include "Utility/UtilityTabStrip.h"

#include <QImage>
#include <QLabel>
#include <QTextBrowser>
#include <QWebEngineView>

namespace corvanta::testing {
namespace {

using UtilityPictures = UtilityWindow;

// One picture of the utility pane per tab, light and dark: "utility-<tab>.png" and
// "utility-<tab>-dark.png" in the test build folder.
TEST_F(UtilityPictures, EachTab) {
    LocalPageServer server;
    server.page(
        "/",
        "<html><head><title>Dev server</title></head><body style='font-family:sans-serif'><h1>Dev server</h1>"
        "<p>A local page the agent started.</p></body></html>");
    open(1300);
    auto item = row("topic");
    list({item});
    dashboard().setSelection(item);
    QWidget& pane = *view().utilityArea();

    for (const char* name : {"review", "pullRequests", "editor"}) {
        setTab(name);
        savePictures(pane, std::string("utility-") + name, {utility()->switchedLayer()});
    }

    setTab("shell");
    savePictures(pane, "utility-shell-none", {utility()->shellLayers()});
    for (int index = 0; index < 2; ++index)
        view().changeShells([&](ShellTabs& shells) { shells.open(item.worktree.path); });
    // The result of selected() is dereferenced without a check, which relies on the two shells
    // just opened for this same path.
    auto* shell = utility()->shellLayers()->pane(*view().shells.selected(item.worktree.path));
    ASSERT_TRUE(processEventsUntil(
        [&] { return shell->terminal()->process && shell->terminal()->process->running(); }));
    shell->terminal()->send(std::string_view("ls -a; echo ready\r"));
    ASSERT_TRUE(processEventsUntil([&] {
        // The typed command is echoed too and also contains "ready". Comparing the whole trimmed
        // line matches only the output of echo, so the wait ends after the command has run, not
        // while it is being typed.
        for (const auto& line : shell->terminal()->snapshot().visibleRows)
            if (QString::fromStdString(line.text).trimmed() == "ready")
                return true;
        return false;
    }));
    savePictures(pane, "utility-shell", {shell});

    // The Messages tab's own views must draw: its notice while the log is empty, then the log's text.
    errorLog().clear();
    setTab("errors");
    ASSERT_TRUE(processEventsUntil(
        [&] { return utility()->switchedLayer() && utility()->switchedLayer()->messages(); }));
    auto* messages = utility()->switchedLayer()->messages();
    savePictures(pane, "utility-errors-empty", {messages->emptyNotice()});
    errorLog().report(
        "rocket: push of `topic` failed: <b>remote rejected</b> see https://example.com/runs/7");
    errorLog().note("Fetched origin for `rocket`");
    errorLog().report("gh: HTTP 502 from api.github.com (trying once more)");
    savePictures(pane, "utility-errors", {utility()->switchedLayer(), messages->textView()});
    const auto logged = messages->textView()->textView()->toPlainText();
    // The tags must survive as text: had the log been taken as HTML, toPlainText() would give
    // "remote rejected" without them.
    EXPECT_TRUE(logged.contains("<b>remote rejected</b>") && logged.contains("HTTP 502"))
        << logged.toStdString();
    setTab("review");
    // Reported with the Messages tab hidden, so it stays unread and the strip has a badge to draw.
    errorLog().report("A new failure while another tab shows");
    savePictures(pane, "utility-review-badge", {utility()->tabStrip(), utility()->switchedLayer()});

    setTab("browser");
    app->dependencies().linkOpener.open(server.url("/").toStdString());
    auto* page = utility()->browserLayers()->page(item.worktree.path);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return page->webPane().webView().url() == QUrl(server.url("/")); }));
    ASSERT_TRUE(processEventsUntil([&] { return page->webPane().webView().title() == "Dev server"; }));
    // The web engine draws the page on its own time, after the title is known: wait for the heading's
    // ink in the web area itself, so the picture shows the page and not an empty view.
    auto& web = page->webPane().webView();
    // EXPECT and not ASSERT: on a timeout the picture is still saved and shows what was drawn.
    EXPECT_TRUE(processEventsUntil([&] {
        // The web view may sit inside other widgets, so its origin is mapped to the pane's
        // coordinates, which grab() expects.
        const QImage drawn = pane.grab(QRect(web.mapTo(&pane, QPoint(0, 0)), web.size())).toImage();
        int ink = 0;
        // Every second pixel in both directions is sampled, a quarter of the area, and a grey
        // value below 96 counts as dark. More than 40 such samples, roughly 160 dark pixels, end
        // the wait.
        for (int y = 0; y < drawn.height(); y += 2)
            for (int x = 0; x < drawn.width(); x += 2)
                ink += qGray(drawn.pixel(x, y)) < 96 ? 1 : 0;
        return ink > 40;
    })) << "the page's heading never drew in the web area";
    savePictures(pane, "utility-browser", {page});
}

} // namespace
} // namespace corvanta::testing
