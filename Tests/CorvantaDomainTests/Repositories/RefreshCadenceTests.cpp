#include "CorvantaDomain/Repositories/GitReadScope.h"
#include "CorvantaDomain/Repositories/RefreshCadence.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(RefreshCadence, PollSeconds) {
    struct Case {
        std::int64_t setting;
        bool visible, onBattery;
        std::int64_t seconds;
    } cases[] = {
        {5, true, false, 5},     {5, true, true, 60},     {90, true, true, 90},  {60, true, true, 60},
        {61, true, true, 61},    {1, true, false, 1},     {5, false, false, 60}, {5, false, true, 300},
        {900, false, false, 60}, {900, false, true, 300},
    };
    for (auto& c : cases)
        EXPECT_EQ(RefreshCadence::pollSeconds(c.setting, c.visible, c.onBattery), c.seconds)
            << c.setting << " visible " << c.visible << " battery " << c.onBattery;
}

TEST(RefreshCadence, PanesDue) {
    const Date now = Date::fromUtc(2025, 6, 1, 12);
    struct Case {
        std::optional<double> secondsAgo;
        bool onBattery, due;
    } cases[] = {
        {std::nullopt, false, true}, {std::nullopt, true, true}, {59.9, false, false}, {60, false, true},
        {299, true, false},          {300, true, true},          {0, false, false},    {-10, false, false},
    };
    for (auto& c : cases) {
        std::optional<Date> lastRead;
        if (c.secondsAgo)
            lastRead = now.adding(-*c.secondsAgo);
        EXPECT_EQ(RefreshCadence::panesDue(lastRead, now, c.onBattery), c.due)
            << c.secondsAgo.value_or(-1) << " battery " << c.onBattery;
    }
}

TEST(RefreshCadence, SlowedAndPaneLoads) {
    EXPECT_EQ(RefreshCadence::slowed(30, true), 150);
    EXPECT_EQ(RefreshCadence::slowed(0, true), 0);
    EXPECT_EQ(RefreshCadence::slowed(30, false), 30);
    EXPECT_EQ(RefreshCadence::paneLoadSeconds(true), 300);
    EXPECT_EQ(RefreshCadence::paneLoadSeconds(false), 30);
    EXPECT_EQ(RefreshCadence::mergeRequestPatience, 3600);
}

TEST(GitReadScope, Includes) {
    const auto some = GitReadScope::only({"/home/me/repo", "/home/me/other"});
    struct Case {
        GitReadScope scope;
        std::string path;
        bool included;
    } cases[] = {
        {GitReadScope::all(), "", true},     {GitReadScope::all(), "/anything", true},
        {GitReadScope::only({}), "", false}, {GitReadScope::only({}), "/home/me/repo", false},
        {some, "/home/me/repo", true},       {some, "/home/me/repo/", false}, // no normalisation
        {some, "/home/me/Repo", false},      {some, "/home/me//repo", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.scope.includes(c.path), c.included) << c.path;
    EXPECT_EQ(some, GitReadScope::only({"/home/me/other", "/home/me/repo"}));
    EXPECT_NE(GitReadScope::only({}), GitReadScope::all());
    EXPECT_TRUE(GitReadScope::all().isAll());
}

} // namespace
