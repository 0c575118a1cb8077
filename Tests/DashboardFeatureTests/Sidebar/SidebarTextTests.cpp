// The texts the sidebar derives: collapse writes, counts, help texts, titles, marks and the delete
// confirmation's sentence.
#include "DashboardFeature/Sidebar/CollapsedRepositories.h"
#include "DashboardFeature/Sidebar/Confirmations/PendingForceDelete.h"
#include "DashboardFeature/Sidebar/Rows/RepositoryHeader.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowText.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The path decides what kind of row this is: one equal to repositoryPath, as in row("/r/app"), is
// the main checkout, and another path is a worktree.
WorktreeItem row(std::string path, std::string repositoryPath = "/r/app") {
    WorktreeItem item;
    item.worktree.path = std::move(path);
    item.worktree.repositoryPath = std::move(repositoryPath);
    item.worktree.branch = "feature/x";
    return item;
}

AgentSession session(std::optional<AgentActivity> activity, SessionStatus status = SessionStatus::running) {
    return AgentSession{"app-claude", AgentKind::claudeCode, status, std::nullopt, activity, std::nullopt};
}

// Stored paths are sorted by code point. U+1F600 is stored in UTF-16 as a pair starting with
// 0xD83D, which is below 0xFF61, so comparing code units would put the emoji first. By scalar
// value 0xFF61 is below 0x1F600, so the halfwidth path has to come first.
TEST(CollapsedRepositoriesTest, WritesTheWholeSetSortedByScalarValues) {
    const QString emoji = QString::fromUcs4(U"/r/\U0001F600"); // a surrogate pair in UTF-16
    const QString halfwidth = QString::fromUcs4(U"/r/\uFF61"); // above the surrogates in UTF-16
    struct Case {
        QString stored;
        QString toggled;
        QString written;
    } cases[] = {
        {"", "/r/a", "/r/a"},
        {"/r/b\n\n/r/a", "/r/b", "/r/a"}, // empty lines dropped, the path removed
        {"/r/a", "/r/c", "/r/a\n/r/c"},
        {"/r/c\n/r/a", "/r/b", "/r/a\n/r/b\n/r/c"},
        {"/r/a", "/r/a", ""},                         // nothing collapsed: the empty text
        {" /r/a", "/r/a", " /r/a\n/r/a"},             // nothing trimmed: whole-line matches only
        {"/gone\n/r/a", "/r/a", "/gone"},             // unlisted repositories stay
        {emoji, halfwidth, halfwidth + "\n" + emoji}, // scalar order, not UTF-16 order
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapsedRepositories::toggled(c.stored, c.toggled), c.written)
            << c.stored.toStdString() << " toggling " << c.toggled.toStdString();
    // Membership is tested on whole lines, so "/r/ab" does not contain "/r/a". Splitting an empty
    // text can yield one empty piece, and the last check makes sure that it does not count as a
    // collapsed repository.
    EXPECT_TRUE(CollapsedRepositories::contains("/r/b\n\n/r/a", "/r/a"));
    EXPECT_FALSE(CollapsedRepositories::contains("/r/ab", "/r/a"));
    EXPECT_FALSE(CollapsedRepositories::contains("", ""));
}

// A count of zero and an unknown count are both left out, so 0 ahead and 3 behind reads "↓3".
// "idle" appears only when there is nothing to show, no session and no host directory; with a
// session the same row has an empty text.
TEST(WorktreeRowTextTest, Counts) {
    struct Case {
        std::optional<std::int64_t> ahead, behind;
        bool dirty, hasSession, host;
        QString text;
    } cases[] = {
        {2, std::nullopt, true, true, false, "↑2 ±"},
        {0, 3, false, true, false, "↓3"},
        {1, 1, true, false, false, "↑1 ↓1 ±"},
        {std::nullopt, std::nullopt, false, true, false, ""},
        {std::nullopt, 0, false, false, false, "idle"},
        {std::nullopt, std::nullopt, false, false, true, ""}, // a quiet host directory is not "idle"
    };
    for (const auto& c : cases) {
        auto item = row("/w/a");
        item.aheadOfUpstream = c.ahead;
        item.behindUpstream = c.behind;
        item.isDirty = c.dirty;
        item.worktree.isHostDirectory = c.host;
        // Only the presence of a session varies between the cases, and its activity stays the
        // same.
        if (c.hasSession)
            item.session = session(AgentActivity::idle);
        EXPECT_EQ(WorktreeRowText::counts(item), c.text) << c.text.toStdString();
    }
}

// The number building on a pull request is height minus position: 4 - 2 gives "2 pull requests
// build", and 2 - 1 gives the singular "1 pull request builds". At 3 of 3 the clause goes, and so
// it does at 5 of 3, where the difference is -2.
TEST(WorktreeRowTextTest, StackAndStateHelp) {
    auto standing = [](std::int64_t position, std::int64_t height, const char* base) {
        StackStanding made;
        made.position = position;
        made.height = height;
        // A std::string must not be built from a null pointer, so a null base leaves the optional
        // empty and the "based on" clause is dropped.
        if (base)
            made.base = std::string(base);
        return made;
    };
    const std::vector<std::pair<StackStanding, QString>> stacks = {
        {standing(2, 4, "main"), "Stacked: number 2 of 4, based on main, and 2 pull requests build on it"},
        {standing(3, 3, nullptr), "Stacked: number 3 of 3"},
        {standing(1, 2, nullptr), "Stacked: number 1 of 2, and 1 pull request builds on it"},
        {standing(5, 3, "b"), "Stacked: number 5 of 3, based on b"},
    };
    for (const auto& [given, text] : stacks)
        EXPECT_EQ(WorktreeRowText::stackHelp(given), text);

    // The flags come before the state: a queued draft reads as queued, and a draft set to merge
    // automatically reads as that. With no flag the state is used, and an unfamiliar one is
    // capitalised word by word, "closed AND gone" becoming "Closed And Gone".
    auto pr = [](std::string state, bool draft, bool automerge, bool queued) {
        PullRequestSummary summary;
        summary.state = std::move(state);
        summary.isDraft = draft;
        summary.hasAutomerge = automerge;
        summary.isQueued = queued;
        return summary;
    };
    struct StateCase {
        PullRequestSummary summary;
        QString text;
    } states[] = {
        {pr("OPEN", true, false, true), "In the merge queue"},
        {pr("OPEN", true, true, false), "Set to merge automatically"},
        {pr("OPEN", true, false, false), "Draft pull request"},
        {pr("OPEN", false, false, false), "Open pull request"},
        {pr("MERGED", false, false, false), "Merged pull request"},
        {pr("CLOSED", false, false, false), "Closed pull request"},
        {pr("closed AND gone", false, false, false), "Closed And Gone pull request"},
    };
    for (const auto& c : states)
        EXPECT_EQ(WorktreeRowText::stateHelp(c.summary), c.text);
}

// The home folder is replaced only together with the "/" that follows it, and only at the start.
// "/home/ann/src/tool" becomes "~/src/tool", while "/home/annex/tool" merely shares the letters
// and stays whole.
TEST(WorktreeRowTextTest, TitlesShortenOnlyALeadingHomeFolder) {
    struct Case {
        std::string path;
        bool host;
        QString title;
    } cases[] = {
        {"/home/ann/src/tool", true, "~/src/tool"},
        {"/srv/home/ann/tool", true, "/srv/home/ann/tool"}, // inside: kept
        {"/home/ann/x/home/ann/y", true, "~/x/home/ann/y"}, // twice: the leading one only
        {"/home/annex/tool", true, "/home/annex/tool"},     // a sibling folder
        {"/home/ann", true, "/home/ann"},                   // no "/" after it
        {"/home/ann/wt", false, "feature/x"},               // a worktree shows its branch
    };
    for (const auto& c : cases) {
        auto item = row(c.path);
        item.worktree.isHostDirectory = c.host;
        EXPECT_EQ(WorktreeRowText::title(item, "/home/ann"), c.title) << c.path;
    }
}

// The rules are tried in this order: host directory, launch failure, pull request, session, then
// plain branch. The first cases supply several inputs at once, so moving a rule changes an
// expected mark.
TEST(WorktreeRowTextTest, LeadingMarkTakesTheFirstRuleThatHolds) {
    // A summary with nothing set is expected to get the green mark of an open pull request.
    PullRequestSummary open;
    LaunchFailure failure{"quolt <b>exploded</b>", {}};
    using enum NamedColour;
    struct Case {
        const char* what;
        WorktreeItem item;
        std::optional<PullRequestSummary> pr;
        std::optional<LaunchFailure> failure;
        std::string name;
        NamedColour colour;
    };
    // The host row has a working session and is also given a pull request and a failure, so it
    // meets each later rule and must still show the laptop.
    auto host = row("/home/ann/tool");
    host.worktree.isHostDirectory = true;
    host.session = session(AgentActivity::working);
    // Passing nullopt for the activity gives a session whose activity is unknown, which is
    // different from a row with no session.
    auto with = [](std::optional<AgentSession> s) {
        auto item = row("/w/a");
        item.session = s;
        return item;
    };
    // The finished case keeps the activity at working, so the session's status has to be looked at
    // before its activity. The last two cases differ only in path: "/r/app" equals the
    // repository's own path and is green, "/w/a" is secondary.
    Case cases[] = {
        {"host beats all", host, open, failure, "laptopcomputer", green},
        {"failure beats pr", with(session(AgentActivity::working)), open, failure,
         "exclamationmark.triangle.fill", red},
        {"pr beats session", with(session(AgentActivity::working)), open, std::nullopt,
         "octicon-git-pull-request", green},
        {"working", with(session(AgentActivity::working)), std::nullopt, std::nullopt, "play.circle.fill",
         green},
        {"idle", with(session(AgentActivity::idle)), std::nullopt, std::nullopt, "pause.circle", secondary},
        {"done", with(session(AgentActivity::done)), std::nullopt, std::nullopt, "checkmark.circle.fill",
         green},
        {"blocked", with(session(AgentActivity::blocked)), std::nullopt, std::nullopt,
         "questionmark.circle.fill", orange},
        {"unknown", with(session(std::nullopt)), std::nullopt, std::nullopt, "circle.dotted", secondary},
        {"finished", with(session(AgentActivity::working, SessionStatus::finished)), std::nullopt,
         std::nullopt, "stop.circle", secondary},
        {"main checkout", row("/r/app"), std::nullopt, std::nullopt, "octicon-git-branch", green},
        {"other worktree", row("/w/a"), std::nullopt, std::nullopt, "octicon-git-branch", secondary},
    };
    for (const auto& c : cases) {
        const auto mark = WorktreeRowText::leadingMark(c.item, c.pr, c.failure);
        EXPECT_EQ(mark.name, c.name) << c.what;
        EXPECT_EQ(mark.colour, c.colour) << c.what;
    }
    // The failure's message goes into the help text unchanged, tags included. Whoever displays it
    // has to treat it as plain text.
    EXPECT_EQ(WorktreeRowText::leadingMark(row("/w/a"), std::nullopt, failure).help,
              "The agent did not start: quolt <b>exploded</b>");
}

// For a running session only done and blocked show the dot. A finished session shows it even if
// its last activity was working, and so does a row with no session at all.
TEST(WorktreeRowTextTest, UnreadDotWaitsUntilTheAgentIsNotProducing) {
    struct Case {
        std::optional<AgentSession> session;
        bool shows;
    } cases[] = {
        {session(AgentActivity::working), false},
        {session(AgentActivity::idle), false},
        {session(std::nullopt), false},
        {session(AgentActivity::done), true},
        {session(AgentActivity::blocked), true},
        {session(AgentActivity::working, SessionStatus::finished), true},
        {std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto item = row("/w/a");
        item.session = c.session;
        item.hasUnread = true;
        EXPECT_EQ(WorktreeRowText::showsUnreadDot(item), c.shows);
        // The same sessions are tried again with nothing unread, where none of them may show a
        // dot.
        item.hasUnread = false;
        EXPECT_FALSE(WorktreeRowText::showsUnreadDot(item));
    }
}

// Host directories are left out and one row is taken off for the checkout: 3 rows give 2, and 2
// rows with a host give 1. No row made here has the repository's own path, so the checkout is
// subtracted by number, not recognised. A result of zero or less is nullopt, so the header has no
// count to show.
TEST(RepositoryHeaderTest, WorktreeCountLeavesOutTheCheckoutAndHostDirectories) {
    auto group = [](int worktrees, int hosts) {
        RepositoryGroup made;
        for (int i = 0; i < worktrees; ++i)
            made.items.push_back(row("/w/" + std::to_string(i)));
        for (int i = 0; i < hosts; ++i) {
            made.items.push_back(row("/h/" + std::to_string(i)));
            made.items.back().worktree.isHostDirectory = true;
        }
        return made;
    };
    EXPECT_EQ(RepositoryHeader::worktreeCount(group(3, 0)), 2);
    EXPECT_EQ(RepositoryHeader::worktreeCount(group(2, 1)), 1);
    EXPECT_EQ(RepositoryHeader::worktreeCount(group(1, 0)), std::nullopt);
    EXPECT_EQ(RepositoryHeader::worktreeCount(group(0, 0)), std::nullopt);
}

// The sentence joins what the facts say with the reason for a refusal. A refusal counts even when
// the facts show nothing: an unknown commit count with unmerged still warns about commits, and
// {false, 0} with dirty warns about changes. Without a refusal, an unknown count reads like zero.
TEST(ForceDeleteMessageTest, NamesWhatWouldBeLost) {
    const QString tail = " Conversations stay readable on the repository page.";
    struct Case {
        DeleteFacts facts;
        std::optional<CleanupRefusal> refusal;
        QString first;
    } cases[] = {
        {{false, 0}, std::nullopt, "The worktree and its branch are removed."},
        {{false, std::nullopt}, std::nullopt, "The worktree and its branch are removed."},
        {{true, 3},
         std::nullopt,
         "This permanently discards its uncommitted changes and commits not on the default branch."},
        {{false, std::nullopt},
         CleanupRefusal::unmerged,
         "This permanently discards commits not on the default branch."},
        {{false, 0}, CleanupRefusal::dirty, "This permanently discards its uncommitted changes."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forceDeleteMessage(c.facts, c.refusal), c.first + tail);
    EXPECT_EQ(forceDeleteTitle("ann/fix-1"), "Delete the worktree for ann/fix-1?");
}

} // namespace
} // namespace corvanta
