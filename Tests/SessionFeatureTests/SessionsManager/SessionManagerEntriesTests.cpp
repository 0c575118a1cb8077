/*
 * Checks the parts of the session manager that work without a window: the texts of a row, the
 * shortened path, and which killed names are remembered after a reload. They are static functions
 * of SessionManagerView, so the tests create no view and no application. Each test runs a table of
 * inputs and expected results, and a failure names its case or path.
 */
#include "SessionFeature/SessionsManager/SessionManagerView.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Entry = SessionManagerView::Entry;

TEST(SessionManagerEntries, RowTextsOfSessionsAndBrowserPages) {
    // Keyed by process identifier, with CPU percent and megabytes as values. 7.6 is shown as 8%
    // and 0.4 as 0%. Process 43 is left out on purpose, to stand for a page opened after the
    // measuring.
    const SessionManagerView::Usage usage{{41, {7.6, 310}}, {42, {0.4, 0}}};
    struct Case {
        const char* name;
        Entry entry;
        Entry expected;
    };
    // A page measured at zero reads "0% · 0 MB", while one with no process or no measurement has
    // an empty usage text. Only an empty address becomes "Blank page"; about:blank is shown as it
    // is.
    const std::vector<Case> cases{
        {"session over a core, with its version",
         SessionManagerView::sessionEntry(
             {"corvanta-app-topic-claude", "/home/me/work/repo/wt", 123.4, 2048, "2.1.0"}),
         {"cpu", "Agent session", "corvanta-app-topic-claude", "2.1.0", "/home/me/work/repo/wt",
          "123% · 2048 MB"}},
        {"session without a recorded version",
         SessionManagerView::sessionEntry({"s", "/tmp", 0, 0, std::nullopt}),
         {"cpu", "Agent session", "s", std::nullopt, "/tmp", "0% · 0 MB"}},
        {"page measured by the last reload",
         SessionManagerView::browserEntry({"/w/a", "http://127.0.0.1:3000/", 41}, usage),
         {"safari", "Browser page", "http://127.0.0.1:3000/", std::nullopt, "/w/a", "8% · 310 MB"}},
        {"blank page, measured at nothing",
         SessionManagerView::browserEntry({"/w/b", "", 42}, usage),
         {"safari", "Browser page", "Blank page", std::nullopt, "/w/b", "0% · 0 MB"}},
        {"page without a process",
         SessionManagerView::browserEntry({"/w/c", "about:blank", std::nullopt}, usage),
         {"safari", "Browser page", "about:blank", std::nullopt, "/w/c", ""}},
        {"page opened since the last reload",
         SessionManagerView::browserEntry({"/w/d", "x", 43}, usage),
         {"safari", "Browser page", "x", std::nullopt, "/w/d", ""}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.entry, test.expected);
    }
}

TEST(SessionManagerEntries, LocationIsTheLastThreeComponentsOfThePath) {
    // Empty components are dropped before counting: "//a//b///c//d" is a, b, c, d, and its last
    // three give "b/c/d". Shorter paths keep what they have, without a leading slash, and "/"
    // leaves nothing.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/Users/me/work/repo/wt", "work/repo/wt"},
        {"/tmp", "tmp"},
        {"/tmp/", "tmp"},
        {"//a//b///c//d", "b/c/d"},
        {"relative/path", "relative/path"},
        {"/", ""},
        {"", ""},
        {"/w/name with spaces/and\nline", "w/name with spaces/and\nline"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(SessionManagerView::location(path), expected) << path;
}

TEST(SessionManagerEntries, KilledNamesAcrossAReload) {
    // Only the names vary; the other fields are fixed because the outcome here depends on names
    // and reload numbers.
    auto listed = [](std::vector<std::string> names) {
        std::vector<SessionOverview> sessions;
        for (auto& name : names)
            sessions.push_back({name, "/w", 0, 0, std::nullopt});
        return sessions;
    };
    struct Case {
        const char* name;
        SessionManagerView::Killed killed;
        std::vector<SessionOverview> sessions;
        int reloadStarted;
        SessionManagerView::Killed expected;
    };
    // A killed name is kept only if it is still listed and its number is not below reloadStarted.
    // In "several" the reload is 3: a is listed but has 1, so it goes; b is listed with 4 and
    // stays; c has 4 but is not listed, so it goes too.
    const std::vector<Case> cases{
        {"killed and gone", {{"a", 1}}, listed({"b"}), 2, {}},
        {"killed, still listed by a reload started after the kill: the kill failed",
         {{"a", 1}},
         listed({"a"}),
         2,
         {}},
        {"killed, still listed by a reload that started before the kill finished",
         {{"a", 1}},
         listed({"a"}),
         1,
         {{"a", 1}}},
        {"killed and gone from a reload started before it", {{"a", 3}}, listed({}), 2, {}},
        {"several", {{"a", 1}, {"b", 4}, {"c", 4}}, listed({"a", "b"}), 3, {{"b", 4}}},
        {"nothing killed", {}, listed({"a"}), 5, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(SessionManagerView::keptKilled(test.killed, test.sessions, test.reloadStarted),
                  test.expected);
    }
}
