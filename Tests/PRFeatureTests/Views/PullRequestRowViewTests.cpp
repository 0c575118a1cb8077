/*
 * Checks what a pull request row shows and does for a given summary, largely through tables of
 * cases. A test shapes a summary, builds the row with the actions it needs and finds the parts by
 * object name; a part that does not apply is missing from the widget tree, so a null result is
 * itself an expectation. Links and the Ctrl key go through the rig, which records the requested
 * addresses for the tests to compare. Requests to review bots are coroutines, so one test holds
 * the answer back to look at the row while it waits.
 */
#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/NamedColour.h"
#include "PRFeature/Views/OneLineText.h"
#include "PRFeature/Views/PullRequestHeaderRow.h"
#include "PRFeature/Views/PullRequestRowView.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"
#include "TestSupport/Eventually.h"

#include <QAction>
#include <QClipboard>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QMenu>
#include <QPromise>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The colours as the interface names them, resolved here from the shared tables rather than the row's.
enum class Ink { green, red, orange, purple, blue, secondary };

// Four of the colours come from the named table, while blue and secondary come from the interface
// colours. The palette decides the shade, so the same ink can differ between light and dark.
QColor inkColour(Ink ink, const QPalette& palette) {
    switch (ink) {
    case Ink::green:
        return resolved(NamedColour::green, palette);
    case Ink::red:
        return resolved(NamedColour::red, palette);
    case Ink::orange:
        return resolved(NamedColour::orange, palette);
    case Ink::purple:
        return resolved(NamedColour::purple, palette);
    case Ink::blue:
        return InterfaceColors::blue(palette);
    case Ink::secondary:
        return InterfaceColors::secondaryLabel(palette);
    }
    // Reached only by a value outside the enumeration. The colour returned is invalid and equals
    // none of the real ones.
    return {};
}

// What one icon has to show: its name, its colour and the tooltip that belongs to it.
struct Drawn {
    std::string icon;
    Ink ink;
    std::string help;
};

struct Case {
    const char* name;
    // Applied to a fresh pull request, so a case names just the fields in which it differs from
    // the default one.
    std::function<void(PullRequestSummary&)> shape;
    int stackDepth;
    Drawn state;
    // Empty means that the checks button is not built at all, and the spoken text is then not
    // compared.
    std::optional<Drawn> checks;
    std::string checksSpoken;
    // In the order in which the row shows them, since they are compared index by index.
    std::vector<Drawn> badges;
    std::string author; // the caption's author text; empty: none shown
};

// This tooltip goes with exactly one failing link. With none, or with two, the button leads to the
// checks page and carries the other text.
const std::string oneRun = "Open the one failing run in the Browser tab; Ctrl-click for the system browser";
const std::string checksPage = "Open the checks page in the Browser tab; Ctrl-click for the system browser";

// The cases copy the two strings above while the program starts. Objects in one source file are
// initialised from top to bottom, so the strings have to stay above this table.
const std::vector<Case> cases{
    {"merged, mergeable word ignored",
     [](auto& s) {
         s.state = "MERGED";
         s.mergeable = "MERGEABLE";
         s.checks = "SUCCESS";
     },
     1,
     {"octicon-git-merge", Ink::purple, "Merged pull request"},
     Drawn{"octicon-dot-fill", Ink::green, checksPage},
     "Checks: success",
     {},
     "· octocat"},
    {"closed with one failing run and changes asked for",
     [](auto& s) {
         // Of the two words set here only the review leaves a badge: a conflict is shown on an
         // open pull request, not on a closed one.
         s.state = "CLOSED";
         s.checks = "FAILURE";
         s.failingCheckLinks = {"https://github.com/acme/widgets/actions/runs/1/job/2"};
         s.reviewDecision = "CHANGES_REQUESTED";
         s.mergeable = "CONFLICTING";
     },
     1,
     {"octicon-git-pull-request-closed", Ink::red, "Closed pull request"},
     Drawn{"octicon-dot-fill", Ink::red, oneRun},
     "Checks: failure",
     {{"octicon-file-diff", Ink::red, "A reviewer asked for changes"}},
     "· octocat"},
    {"open draft, pending, conflicting",
     [](auto& s) {
         // A draft is still open, so its conflict does get a badge. With two failing links there
         // is no single run to open, hence the checks page in the tooltip.
         s.isDraft = true;
         s.checks = "PENDING";
         s.mergeable = "CONFLICTING";
         s.failingCheckLinks = {"https://a.example/1", "https://a.example/2"};
     },
     1,
     {"octicon-git-pull-request-draft", Ink::secondary, "Draft pull request"},
     Drawn{"octicon-dot-fill", Ink::orange, checksPage},
     "Checks: pending",
     {{"exclamationmark.triangle.fill", Ink::red, "Conflicts with the base branch; rebase to resolve them"}},
     "· octocat"},
    {"queued with automerge reads as open, no checks",
     [](auto& s) {
         // Being queued changes neither the icon nor its tooltip, and together the two flags give
         // a single automerge badge.
         s.isQueued = true;
         s.hasAutomerge = true;
         s.author = std::nullopt;
     },
     1,
     {"octicon-git-pull-request", Ink::green, "Open pull request"},
     std::nullopt,
     "",
     {{"octicon-git-merge-queue", Ink::blue, "Automerge enabled"}},
     ""},
    {"approved, mergeable, optional failures, stacked three deep",
     [](auto& s) {
         s.checks = "SUCCESS";
         // The dot stays green, but the spoken text changes from "success" to "passing" and adds
         // the number of optional failures.
         s.optionalFailures = 2;
         s.reviewDecision = "APPROVED";
         s.mergeable = "MERGEABLE";
         // This login is shown as a product name, whereas dependabot in the next case just loses
         // its suffix.
         s.author = "coderabbitai[bot]";
     },
     3,
     {"octicon-git-pull-request", Ink::green, "Open pull request"},
     Drawn{"octicon-dot-fill", Ink::green, checksPage},
     "Checks: passing; 2 optional checks failing",
     {{"octicon-check-circle-fill", Ink::green, "Approved by a reviewer"},
      {"octicon-git-merge", Ink::green, "No conflicts with the base branch"},
      {"octicon-stack", Ink::secondary, "Stacked: 3 pull requests based on each other"}},
     "· CodeRabbit"},
    {"review required, unknown mergeable, automerge with stack",
     [](auto& s) {
         // A required review shows a clock, an unknown merge result shows nothing, and a neutral
         // check is orange like a pending one. The badges keep their order: review, automerge,
         // stack.
         s.reviewDecision = "REVIEW_REQUIRED";
         s.mergeable = "UNKNOWN";
         s.checks = "NEUTRAL";
         s.hasAutomerge = true;
         s.author = "dependabot[bot]";
     },
     2,
     {"octicon-git-pull-request", Ink::green, "Open pull request"},
     Drawn{"octicon-dot-fill", Ink::orange, checksPage},
     "Checks: neutral",
     {{"clock", Ink::secondary, "Waiting on a required review"},
      {"octicon-git-merge-queue", Ink::blue, "Automerge enabled"},
      {"octicon-stack", Ink::secondary, "Stacked: 2 pull requests based on each other"}},
     "· dependabot"},
    {"empty mergeable word and a review word of another kind",
     [](auto& s) {
         // Words the row does not know are passed over without a badge, and an empty author counts
         // as a missing one.
         s.reviewDecision = "COMMENTED";
         s.mergeable = "";
         s.author = "";
     },
     1,
     {"octicon-git-pull-request", Ink::green, "Open pull request"},
     std::nullopt,
     "",
     {},
     ""},
};

// Sets no back, edit or ask action, which gives the header row the form it has in a list.
PullRequestHeaderRow::Inputs listInputs(PullRequestSummary summary, int depth) {
    PullRequestHeaderRow::Inputs inputs;
    inputs.summary = std::move(summary);
    inputs.stackDepth = depth;
    inputs.requestableBots = {ReviewBot::copilot, ReviewBot::codeRabbit};
    return inputs;
}

// ASSERT_NE returns without a value, so this helper has to be void; a failed assertion leaves the
// helper and not the test that called it. The place is passed along because one test checks
// several icons.
void expectIcon(const Octicon* icon, const Drawn& drawn, const QPalette& palette, const std::string& where) {
    ASSERT_NE(icon, nullptr) << where;
    EXPECT_EQ(icon->name(), drawn.icon) << where;
    EXPECT_EQ(icon->colour(), inkColour(drawn.ink, palette)) << where;
}

} // namespace

// Runs the whole table in both appearances, as the colours depend on the palette while the names
// and tooltips do not.
TEST(PullRequestRowView, StateChecksAndBadgesFollowThePullRequest) {
    PullRequestViewsRig rig;
    for (bool dark : {false, true}) {
        for (const auto& each : cases) {
            SCOPED_TRACE(std::string(each.name) + (dark ? " (dark)" : ""));
            auto summary = pullRequest(42);
            each.shape(summary);
            QWidget window;
            if (dark)
                window.setPalette(darkPalette());
            // Created after the window has its palette, so the row is dark from the start. The
            // window owns the header and removes it at the end of the case.
            auto* header =
                new PullRequestHeaderRow(listInputs(summary, each.stackDepth), rig.environment(), &window);
            auto* row = header->rowView();
            // The expected colours are worked out from the row's own palette, the one it inherited
            // from the window.
            const QPalette palette = row->palette();

            auto* state = row->findChild<Octicon*>(QStringLiteral("state"));
            expectIcon(state, each.state, palette, "state");
            EXPECT_EQ(state->toolTip().toStdString(), each.state.help);

            auto* number = row->findChild<QToolButton*>(QStringLiteral("number"));
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(number->text(), QStringLiteral("#42"));

            auto* checks = row->findChild<QToolButton*>(QStringLiteral("checks"));
            if (!each.checks) {
                EXPECT_EQ(checks, nullptr);
            } else {
                ASSERT_NE(checks, nullptr);
                expectIcon(checks->findChild<Octicon*>(QStringLiteral("checksDot")), *each.checks, palette,
                           "checks");
                EXPECT_EQ(checks->toolTip().toStdString(), each.checks->help);
                EXPECT_EQ(checks->accessibleName().toStdString(), each.checksSpoken);
            }

            auto badges = row->findChildren<Octicon*>(QStringLiteral("badge"));
            // Stops on a different count, because the loop uses one index for both lists.
            ASSERT_EQ(static_cast<std::size_t>(badges.size()), each.badges.size());
            for (qsizetype index = 0; index < badges.size(); ++index) {
                expectIcon(badges[index], each.badges[static_cast<std::size_t>(index)], palette,
                           "badge " + std::to_string(index));
                // The stack icon leaves its tooltip to its parent widget; the other badges carry
                // theirs themselves.
                auto* helped = each.badges[static_cast<std::size_t>(index)].icon == "octicon-stack"
                                   ? badges[index]->parentWidget()
                                   : badges[index];
                EXPECT_EQ(helped->toolTip().toStdString(), each.badges[static_cast<std::size_t>(index)].help);
            }
            auto* depth = row->findChild<OneLineText*>(QStringLiteral("stackDepth"));
            // A depth of 1 is a pull request on its own, so the number appears from 2 upwards.
            if (each.stackDepth >= 2) {
                ASSERT_NE(depth, nullptr);
                EXPECT_EQ(depth->text(), QString::number(each.stackDepth));
            } else {
                EXPECT_EQ(depth, nullptr);
            }

            EXPECT_EQ(row->findChild<OneLineText*>(QStringLiteral("title"))->text(),
                      QStringLiteral("Teach the parser about tabs"));
            EXPECT_EQ(row->findChild<OneLineText*>(QStringLiteral("branch"))->text(),
                      QStringLiteral("feature/parser-tabs-42"));
            auto* author = row->findChild<OneLineText*>(QStringLiteral("author"));
            // With no author the label must be missing, not merely blank.
            if (each.author.empty()) {
                EXPECT_EQ(author, nullptr);
            } else {
                ASSERT_NE(author, nullptr);
                EXPECT_EQ(author->text().toStdString(), each.author);
            }
        }
    }
}

namespace {

// Finishes at once. A plain lambda can count its call and return this task without being a
// coroutine itself.
QCoro::Task<> noAction() {
    co_return;
}

// Grants whatever bot is asked for, without waiting.
QCoro::Task<bool> granted(ReviewBot) {
    co_return true;
}

struct ActionCase {
    const char* name;
    std::string state;
    bool isDraft;
    std::optional<ReviewBot> reviewBot;
    // The bots that can be asked now. The set decides whether the menu or the chosen bot's button
    // is enabled, not whether it exists.
    std::set<ReviewBot> requestable;
    bool toolbar;
    // What shows: the edit button; the bot menu (and whether it can be opened); the chosen bot's
    // button (and whether it can be pressed); the open-in-browser button.
    bool edit;
    // Empty means that the control is not built; false means that it is there but disabled.
    std::optional<bool> menuEnabled;
    std::optional<bool> botEnabled;
    bool openInBrowser;
};

} // namespace

// Editing and asking bots need an open pull request, and a draft counts as open. A chosen bot
// replaces the menu with a button of its own, and a supplied toolbar replaces the open-in-browser
// button.
TEST(PullRequestRowView, ActionsFollowTheStateAndTheSuppliedActions) {
    PullRequestViewsRig rig;
    const std::vector<ActionCase> table{
        {"merged: no edit, no bots",
         "MERGED",
         false,
         std::nullopt,
         {ReviewBot::copilot},
         false,
         false,
         std::nullopt,
         std::nullopt,
         true},
        {"closed: no edit, no bots",
         "CLOSED",
         false,
         ReviewBot::copilot,
         {ReviewBot::copilot},
         false,
         false,
         std::nullopt,
         std::nullopt,
         true},
        {"open draft, nobody requestable",
         "OPEN",
         true,
         std::nullopt,
         {},
         false,
         true,
         false,
         std::nullopt,
         true},
        {"open, one requestable",
         "OPEN",
         false,
         std::nullopt,
         {ReviewBot::copilot},
         false,
         true,
         true,
         std::nullopt,
         true},
        {"open, chosen bot not requestable",
         "OPEN",
         false,
         ReviewBot::codeRabbit,
         {ReviewBot::copilot},
         false,
         true,
         std::nullopt,
         false,
         true},
        {"open, chosen bot requestable, own toolbar",
         "OPEN",
         false,
         ReviewBot::copilot,
         {ReviewBot::copilot},
         true,
         true,
         std::nullopt,
         true,
         false},
    };
    for (const auto& each : table) {
        SCOPED_TRACE(each.name);
        auto summary = pullRequest(7);
        summary.state = each.state;
        summary.isDraft = each.isDraft;
        PullRequestRowView::Inputs inputs;
        inputs.summary = summary;
        // Each case is given the edit and the ask action, so a missing button results from the
        // state and not from a missing callback.
        inputs.onEdit = [] {};
        inputs.onAskBot = granted;
        inputs.requestableBots = each.requestable;
        inputs.reviewBot = each.reviewBot;
        // Follows the toolbar without owning it, so the check below can tell whether the row kept
        // it alive and took it in as a child.
        QPointer<QWidget> toolbar;
        if (each.toolbar) {
            toolbar = new QWidget;
            toolbar->setObjectName(QStringLiteral("builderControls"));
            inputs.toolbarActions = toolbar;
        }
        PullRequestRowView row(inputs, rig.environment());
        EXPECT_EQ(row.findChild<QToolButton*>(QStringLiteral("edit")) != nullptr, each.edit);
        auto* menu = row.findChild<QToolButton*>(QStringLiteral("reviewMenu"));
        EXPECT_EQ(menu != nullptr, each.menuEnabled.has_value());
        if (menu && each.menuEnabled) {
            EXPECT_EQ(menu->isEnabled(), *each.menuEnabled);
        }
        auto* bot = row.findChild<BusyButton*>(QStringLiteral("reviewBot"));
        EXPECT_EQ(bot != nullptr, each.botEnabled.has_value());
        if (bot && each.botEnabled) {
            EXPECT_EQ(bot->isEnabled(), *each.botEnabled);
            // Both cases that expect this button name a review bot, so there is a value to read.
            auto name = QString::fromUtf8(displayName(*each.reviewBot).data());
            EXPECT_EQ(bot->accessibleName(), QStringLiteral("Request ") + name + QStringLiteral(" review"));
            EXPECT_EQ(bot->toolTip(), QStringLiteral("Request a review from ") + name);
        }
        EXPECT_EQ(row.findChild<QToolButton*>(QStringLiteral("openInBrowser")) != nullptr,
                  each.openInBrowser);
        if (each.toolbar) {
            ASSERT_FALSE(toolbar.isNull());
            EXPECT_TRUE(row.isAncestorOf(toolbar));
        }
        // The context menu keeps its link whatever the actions show.
        auto context = row.contextMenu();
        // The link is the last entry, also in the case whose toolbar replaces the open-in-browser
        // button.
        EXPECT_EQ(context->actions().constLast()->text(), QStringLiteral("Open in Browser"));
    }
}

// Keeps a request unanswered with a promise, so the menu can be examined before, during and after
// it.
TEST(PullRequestRowView, BotMenuOffersEachBotAndRefusesPressesWhileAsking) {
    PullRequestViewsRig rig;
    std::vector<ReviewBot> asked;
    QPromise<bool> answer;
    // A promise has to be started before it can take a result. Its future stays pending until
    // finish is called, which holds the request open.
    answer.start();
    PullRequestRowView::Inputs inputs;
    inputs.summary = pullRequest(9);
    inputs.onAskBot = [&](ReviewBot bot) -> QCoro::Task<bool> {
        asked.push_back(bot);
        // Taken into a local before the wait, so the coroutine reads nothing through the lambda's
        // captures after it resumes.
        auto pending = answer.future();
        co_return co_await pending;
    };
    inputs.requestableBots = {ReviewBot::copilot};
    PullRequestRowView row(inputs, rig.environment());
    auto* button = row.findChild<QToolButton*>(QStringLiteral("reviewMenu"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Choose a review bot"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Choose Copilot or CodeRabbit to request a review"));
    auto* menu = button->findChild<QMenu*>(QStringLiteral("reviewBots"));
    ASSERT_NE(menu, nullptr);
    auto entries = menu->actions();
    // One heading and two bots. CodeRabbit is listed although it cannot be asked now.
    ASSERT_EQ(entries.size(), 3);
    // The heading is a separator that carries a text, as a section of a menu is in Qt.
    EXPECT_TRUE(entries[0]->isSeparator());
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Request review from"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("Copilot"));
    EXPECT_TRUE(entries[1]->isEnabled());
    EXPECT_EQ(entries[2]->text(), QStringLiteral("CodeRabbit"));
    EXPECT_FALSE(entries[2]->isEnabled());

    entries[1]->trigger();
    // A QCoro task runs at once up to its first wait, so the request is recorded and the entry
    // already busy when trigger returns.
    EXPECT_EQ(asked, std::vector<ReviewBot>{ReviewBot::copilot});
    EXPECT_EQ(entries[1]->text(), QStringLiteral("Requesting"));
    EXPECT_FALSE(entries[1]->isEnabled());
    entries[1]->trigger(); // refused while the first request runs
    EXPECT_EQ(asked.size(), 1u);

    // The request ends with false, and the entry must still get its name back and be ready for
    // another press.
    answer.addResult(false);
    answer.finish();
    // The waiting coroutine resumes through Qt's event loop, so events have to be processed before
    // the text can change.
    EXPECT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return entries[1]->text() == QStringLiteral("Copilot");
    }));
    EXPECT_TRUE(entries[1]->isEnabled());
}

// Each link is clicked with and without Ctrl, and exactly one of the two routes may receive the
// address. A single failing run is opened directly, while two lead to the checks page of the pull
// request.
TEST(PullRequestRowView, LinksOpenInTheBrowserTabOrWithCtrlOutside) {
    struct LinkCase {
        const char* name;
        const char* button;
        std::vector<std::string> failingLinks;
        std::string expected;
    };
    const std::vector<LinkCase> table{
        {"number", "number", {}, "https://github.com/acme/widgets/pull/5"},
        {"open in browser", "openInBrowser", {}, "https://github.com/acme/widgets/pull/5"},
        {"checks with one failing run",
         "checks",
         {"https://github.com/acme/widgets/actions/runs/8/job/9"},
         "https://github.com/acme/widgets/actions/runs/8/job/9"},
        {"checks with two failing runs",
         "checks",
         {"https://x.example/1", "https://x.example/2"},
         "https://github.com/acme/widgets/pull/5/checks"},
    };
    for (const auto& each : table) {
        for (bool ctrl : {false, true}) {
            SCOPED_TRACE(std::string(each.name) + (ctrl ? " with Ctrl" : ""));
            // A new rig for each click, so the recorded addresses and the number of requests start
            // from nothing.
            PullRequestViewsRig rig;
            // The rig reports the key as held; the simulated click itself carries no modifier.
            rig.ctrlHeld = ctrl;
            PullRequestRowView::Inputs inputs;
            inputs.summary = pullRequest(5);
            // Set for all the links because a row without a checks word has no checks button to
            // find.
            inputs.summary.checks = "FAILURE";
            inputs.summary.failingCheckLinks = each.failingLinks;
            PullRequestRowView row(inputs, rig.environment());
            auto* button = row.findChild<QToolButton*>(QString::fromLatin1(each.button));
            ASSERT_NE(button, nullptr);
            // The click lands in the middle of the button, which has its proper place and size
            // only after the layout.
            layOut(row, 600, 46);
            QTest::mouseClick(button, Qt::LeftButton);
            if (ctrl) {
                // The whole list is compared, so a second opening of the same address would fail
                // too.
                EXPECT_EQ(rig.externallyOpened, std::vector<std::string>{each.expected});
                EXPECT_EQ(rig.browserRequests(), 0);
            } else {
                EXPECT_TRUE(rig.externallyOpened.empty());
                EXPECT_EQ(rig.browserAddress(), each.expected);
                EXPECT_EQ(rig.browserRequests(), 1);
                // Opening inside also stores "browser" under the utility tab's key.
                EXPECT_EQ(rig.defaults.string(UtilityTabTarget::key), std::string("browser"));
            }
        }
    }
}

// With Ctrl held, both buttons take the route to the system browser, and a file address must not
// get that far.
TEST(PullRequestRowView, HostileLinkIsNotOpenedOutside) {
    PullRequestViewsRig rig;
    rig.ctrlHeld = true;
    PullRequestRowView::Inputs inputs;
    inputs.summary = pullRequest(5);
    inputs.summary.url = "file:///etc/passwd";
    PullRequestRowView row(inputs, rig.environment());
    // Calling click needs no position, so this row does not have to be laid out first.
    row.findChild<QToolButton*>(QStringLiteral("number"))->click();
    row.findChild<QToolButton*>(QStringLiteral("openInBrowser"))->click();
    EXPECT_TRUE(rig.externallyOpened.empty());
}

// The first and the last group belong to the row, and the two supplied callbacks make up the
// middle one. The entries are triggered by index below, so their order matters beyond the
// comparison of the texts.
TEST(PullRequestRowView, ContextMenuHoldsCopiesThenActionsThenTheLink) {
    PullRequestViewsRig rig;
    int copies = 0;
    int checks = 0;
    PullRequestRowView::Inputs inputs;
    inputs.summary = pullRequest(11);
    inputs.onCopyComments = [&]() -> QCoro::Task<> {
        // Counted during the call itself, because this lambda is not a coroutine and just returns
        // a finished task.
        ++copies;
        return noAction();
    };
    inputs.onOpenChecks = [&]() -> QCoro::Task<> {
        ++checks;
        return noAction();
    };
    PullRequestRowView row(inputs, rig.environment());
    auto menu = row.contextMenu();
    QStringList texts;
    // Separators get a dash of their own, so the comparison covers the grouping as well as the
    // texts.
    for (auto* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(texts,
              (QStringList{"Copy pull request URL", "Copy branch name", "—", "Copy Unresolved Comments",
                           "Open Failing Checks", "—", "Open in Browser"}));
    auto actions = menu->actions();
    // Both copies write to the same clipboard, so each is read back before the next one replaces
    // it.
    actions[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("feature/parser-tabs-11"));
    actions[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("https://github.com/acme/widgets/pull/11"));
    // Index 2 is a separator, so the supplied actions are 3 and 4, and the link after the second
    // separator is 6.
    actions[3]->trigger();
    actions[4]->trigger();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(checks, 1);
    actions[6]->trigger();
    EXPECT_EQ(rig.browserAddress(), std::string("https://github.com/acme/widgets/pull/11"));
}

// Markup has to appear as plain characters, and a line break becomes a single space so that the
// title stays on one line.
TEST(PullRequestRowView, TitleIsShownAsWritten) {
    PullRequestViewsRig rig;
    PullRequestRowView::Inputs inputs;
    inputs.summary = pullRequest(3, "<img src=\"/tmp/fifo\"> <b>bold</b>\nsecond line");
    PullRequestRowView row(inputs, rig.environment());
    // Wide enough that the title need not be shortened, since shownText is compared with the
    // complete text.
    layOut(row, 2000, 46);
    auto* title = row.findChild<OneLineText*>(QStringLiteral("title"));
    EXPECT_EQ(title->shownText(), QStringLiteral("<img src=\"/tmp/fifo\"> <b>bold</b> second line"));
}
