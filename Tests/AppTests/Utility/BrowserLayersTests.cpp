/*
 * Checks when the utility pane creates browser pages and how long it keeps them. Selecting a row
 * and the browser tab with the pane open creates a page for that row's worktree; later switches of
 * row or tab change which page is visible and active, while the page object stays. The second test
 * loads real pages from a local server, so a kept page can be told from one loaded again.
 */
#include "AppTests/Utility/UtilityRig.h"
#include "SessionFeature/Browser/BrowserPanes.h"
#include "SessionFeature/Browser/BrowserView.h"
#include "SessionFeature/Browser/WebPane.h"
#include "Utility/BrowserLayers.h"

#include <QWebEngineView>

namespace corvanta::testing {
namespace {

using BrowserPages = UtilityWindow;

TEST_F(BrowserPages, APageIsMadeOnlyOnceItsTabIsSeenWithThePaneOpen) {
    open();
    auto item = row("topic");
    list({item});
    dashboard().setSelection(item);
    defaults().set(RootView::showsUtilityPaneKey, false);
    // The tab is chosen before the pane is opened, because choosing it must not create anything by
    // itself.
    setTab("browser");
    EXPECT_EQ(utility()->browserLayers(), nullptr) << "chosen while the pane is hidden: no browser yet";
    EXPECT_TRUE(view().visitedBrowsers.empty());

    defaults().set(RootView::showsUtilityPaneKey, true);
    ASSERT_NE(utility()->browserLayers(), nullptr) << "loaded with the first page";
    EXPECT_EQ(utility()->browserLayers()->pagePaths(), std::vector<std::string>{item.worktree.path});
    // The pointer is kept so that the later comparison proves the same page survived, not a new
    // one for the same path.
    auto* page = utility()->browserLayers()->page(item.worktree.path);
    EXPECT_TRUE(page->isActive());
    EXPECT_TRUE(page->isVisibleTo(utility()));

    setTab("review");
    EXPECT_EQ(utility()->browserLayers()->page(item.worktree.path), page) << "kept behind other tabs";
    EXPECT_FALSE(page->isActive());
    EXPECT_FALSE(utility()->browserLayers()->isVisibleTo(utility()));
}

TEST_F(BrowserPages, EachVisitedWorktreeKeepsItsLoadedPageAcrossRowSwitches) {
    LocalPageServer server;
    server.page("/first", "<html><title>first</title><body>first page</body></html>");
    server.page("/second", "<html><title>second</title><body>second page</body></html>");
    open();
    auto first = row("first");
    auto second = row("second");
    list({first, second});
    setTab("browser");

    auto& links = app->dependencies().linkOpener;
    // The row is selected first, since the link is expected in the page of the selected worktree.
    // Loading is asynchronous, so the wait ends when the view reports the address; a missing page
    // or a timeout gives nullptr, which the callers assert against.
    auto showIn = [&](const WorktreeItem& item, const QString& url) -> BrowserView* {
        dashboard().setSelection(item);
        links.open(url.toStdString()); // as a link elsewhere in the window would
        auto* layers = utility()->browserLayers();
        auto* page = layers ? layers->page(item.worktree.path) : nullptr;
        if (!page || !processEventsUntil([&] { return page->webPane().webView().url() == QUrl(url); }))
            return nullptr;
        return page;
    };
    auto* firstPage = showIn(first, server.url("/first"));
    ASSERT_NE(firstPage, nullptr);
    auto* secondPage = showIn(second, server.url("/second"));
    ASSERT_NE(secondPage, nullptr);
    EXPECT_NE(firstPage, secondPage);
    EXPECT_FALSE(firstPage->isVisibleTo(utility()));
    EXPECT_FALSE(firstPage->isActive());
    EXPECT_TRUE(secondPage->isVisibleTo(utility()));

    dashboard().setSelection(first);
    EXPECT_EQ(utility()->browserLayers()->page(first.worktree.path), firstPage);
    EXPECT_TRUE(firstPage->isVisibleTo(utility()));
    EXPECT_EQ(firstPage->webPane().webView().url(), QUrl(server.url("/first")));
    // The address alone would look the same after a reload; the server's count of one request
    // shows there was none.
    EXPECT_EQ(server.hits("/first"), 1) << "not loaded again";
    EXPECT_EQ(secondPage->webPane().webView().url(), QUrl(server.url("/second")));
    // Both pages are in the registry the sessions manager lists, once their pages have committed.
    auto registered = [] {
        // A set ignores the order of registration, so the comparison is by worktree path alone.
        std::set<std::string> paths;
        for (const auto& pane : BrowserPanes::shared().all())
            paths.insert(pane.worktreePath);
        return paths;
    };
    EXPECT_TRUE(processEventsUntil([&] {
        return registered() == std::set<std::string>{first.worktree.path, second.worktree.path};
    }));

    // With no row selected no page is active, and the pages stay.
    dashboard().setSelection(std::nullopt);
    // Deselecting deactivates the pages without removing them: both paths remain, but there is no
    // switched layer.
    EXPECT_FALSE(firstPage->isActive());
    EXPECT_FALSE(secondPage->isActive());
    EXPECT_EQ(utility()->browserLayers()->pagePaths().size(), 2u);
    EXPECT_EQ(utility()->switchedLayer(), nullptr);
}

} // namespace
} // namespace corvanta::testing
