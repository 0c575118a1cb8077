#include "SessionFeature/Conversations/RepositorySessionsView.h"
#include "TerminalUI/Status/ErrorLog.h"
#include "TestSupport/TestApplication.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(RepositorySessionsViewTest, HeaderButtonsFollowTheSelectionAndItsFolder) {
    using Buttons = RepositorySessionsView::HeaderButtons;
    struct Case {
        bool editor, newSession, selected, folderExists;
        Buttons expected;
    };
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

} // namespace
