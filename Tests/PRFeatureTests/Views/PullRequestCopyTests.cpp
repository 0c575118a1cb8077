/*
 * Checks the footer's buttons and menu for copying review feedback and failing check logs: their
 * labels, when they can be pressed, and what a press does. Each test describes a pull request as a
 * summary, lets the footer build its controls from it and then presses one. The results are read
 * from the rig: what the desktop was asked to open, the keys written to the defaults, the messages
 * and the clipboard. A press may finish later on the event loop, so tests process events until the
 * expected result shows.
 */
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "PRFeature/Views/PullRequestFooterView.h"
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QVBoxLayout>

namespace corvanta::testing {
namespace {

// The tab's model over the real services, a footer around it and a link opener whose desktop records
// what it was asked to open, with switches for Ctrl and Shift.
struct CopyRig : PullRequestsTabRig {
    // Both switches are read through callbacks at the moment of a click, so a test may set them
    // after the footer has been made.
    bool ctrlHeld = false;
    bool shiftHeld = false;
    std::vector<std::string> externallyOpened;
    // Built last, from callbacks that point back to this rig. The rig must therefore stay where it
    // was made and outlive the link opener and the footers.
    LinkOpener links{*defaults, errors, desktop()};

    DesktopActions desktop() {
        DesktopActions actions;
        actions.isCommandHeld = [this] { return ctrlHeld; };
        actions.openUrl = [this](const QUrl& url) {
            externallyOpened.push_back(url.toString().toStdString());
        };
        // Started programs go into the same list as opened addresses, without their arguments, so
        // a test sees anything that left the application in one place.
        actions.startDetached = [this](const std::string& program, const std::vector<std::string>&) {
            externallyOpened.push_back(program);
        };
        return actions;
    }
    std::unique_ptr<PullRequestFooterView> footer(std::shared_ptr<PullRequestsModel> model) {
        PullRequestFooterView::Environment environment{defaults.get(), &links, desktop(),
                                                       [this] { return shiftHeld; }};
        return std::make_unique<PullRequestFooterView>(std::move(model), environment);
    }
    // The address left for the built-in browser tab; empty as long as no link was opened inside
    // the application.
    std::optional<std::string> browserAddress() const {
        return defaults->string(UtilityTabTarget::addressKey);
    }
    std::optional<std::string> utilityTab() const { return defaults->string(UtilityTabTarget::key); }
};

// Starts from the listed pull request 41, the number that returns in the expected page addresses
// and messages.
PullRequestSummary withFeedback(std::int64_t unresolved, std::string checks, std::vector<std::string> links) {
    auto summary = listed(41);
    summary.unresolvedComments = unresolved;
    summary.checks = std::move(checks);
    summary.failingCheckLinks = std::move(links);
    return summary;
}

std::string run(int id) {
    return "https://github.com/acme/widgets/actions/runs/" + std::to_string(id) + "/job/1";
}

// A local review of the feature branch with `open` unresolved findings and one resolved.
void storeLocalReview(const CopyRig& rig, int open) {
    LocalReview review;
    review.runID = "run-1";
    review.repositoryPath = rig.repository.path;
    review.branch = "feature";
    // Runs one step past the open findings, and that last one is the resolved one. With open = 3
    // the threads are F0 to F2 open and F3 resolved; with open = 0 there is just F0, resolved.
    for (int index = 0; index <= open; ++index)
        review.threads.push_back(
            ReviewThread::make("F" + std::to_string(index), "a.txt", index, index == open, {}));
    rig.store.updatePersisting([&](AppMetadata& record) { record.localReviews[rig.worktree] = review; });
}

// Finds a button by its object name and gives null when the box has none, so callers that are not
// sure should check first.
BusyButton* button(QWidget* box, const char* name) {
    return box->findChild<BusyButton*>(QString::fromLatin1(name));
}

TEST(PullRequestCopy, LabelsCountsAndEnablement) {
    struct Case {
        const char* name;
        std::int64_t unresolved;
        int localOpen; // -1: no local review
        std::string checks;
        int links;
        QString reviewsSpoken;
        bool reviewsEnabled;
        QString checksSpoken;
        bool checksEnabled;
    };
    // The Reviews number adds open threads and open local findings: 2 and 3 give 5. The Checks
    // number is the count of links, but the button also needs the state FAILURE, so two links
    // while pending show "Checks 2" and stay disabled.
    const std::vector<Case> cases{
        {"nothing open", 0, -1, "", 0, "Reviews", false, "Checks", false},
        {"two threads and three findings", 2, 3, "SUCCESS", 0, "Reviews 5", true, "Checks", false},
        {"findings all resolved", 0, 0, "", 0, "Reviews", false, "Checks", false},
        {"failing without a link", 0, -1, "FAILURE", 0, "Reviews", false, "Checks", false},
        {"links while pending", 0, -1, "PENDING", 2, "Reviews", false, "Checks 2", false},
        {"failing with links", 1, -1, "FAILURE", 3, "Reviews 1", true, "Checks 3", true},
    };
    for (const auto& each : cases) {
        CopyRig rig;
        // A localOpen of 0 still stores a review, with one resolved finding, which is a different
        // case from -1, where there is no review at all.
        if (each.localOpen >= 0)
            storeLocalReview(rig, each.localOpen);
        std::vector<std::string> links;
        for (int index = 0; index < each.links; ++index)
            links.push_back(run(index + 1));
        auto summary = withFeedback(each.unresolved, each.checks, links);
        auto footer = rig.footer(rig.tab());

        auto* box = footer->copyButtons(summary);
        auto* menu = footer->rawFeedbackMenu(summary, footer.get());

        auto* reviews = button(box, "copyReviews");
        auto* checks = button(box, "copyChecks");
        ASSERT_TRUE(reviews && checks) << each.name;
        EXPECT_EQ(reviews->spokenTitle(), each.reviewsSpoken) << each.name;
        EXPECT_EQ(checks->spokenTitle(), each.checksSpoken) << each.name;
        EXPECT_EQ(reviews->isEnabled(), each.reviewsEnabled) << each.name;
        EXPECT_EQ(checks->isEnabled(), each.checksEnabled) << each.name;
        ASSERT_EQ(menu->actions().size(), 2) << each.name;
        EXPECT_EQ(menu->title(), "Copy unfiltered feedback");
        EXPECT_EQ(menu->actions()[0]->text(), "All unresolved reviews");
        EXPECT_EQ(menu->actions()[1]->text(), "Failing CI logs");
        // Each menu entry must be enabled exactly when its button is, so the two ways to the same
        // copy cannot drift apart.
        EXPECT_EQ(menu->actions()[0]->isEnabled(), each.reviewsEnabled) << each.name;
        EXPECT_EQ(menu->actions()[1]->isEnabled(), each.checksEnabled) << each.name;
    }
}

TEST(PullRequestCopy, TheLabelShowsTheSymbolAndCountOnlyFromOne) {
    application();
    InMemoryUserDefaults defaults;
    InterfaceStyle style(defaults);
    struct Case {
        std::int64_t count;
        bool rich;
        QString plain;
    };
    // Zero and below give the bare title and no rich text. From 1 on the rich text carries the
    // symbol and number, while the plain text stays readable without the picture.
    for (const auto& each : std::vector<Case>{{-1, false, "Reviews"},
                                              {0, false, "Reviews"},
                                              {1, true, "Reviews 1"},
                                              {12, true, "Reviews 12"}}) {
        auto label = PullRequestFooterView::copyLabel("Reviews", each.count, style);
        EXPECT_EQ(label.plain, each.plain);
        EXPECT_EQ(label.rich.has_value(), each.rich) << each.count;
        if (label.rich) {
            EXPECT_TRUE(label.rich->startsWith("Reviews <img src=\":/"));
            EXPECT_TRUE(label.rich->endsWith(">" + QString::number(each.count)));
        }
    }
    // A title is shown as written, never as markup.
    EXPECT_TRUE(
        PullRequestFooterView::copyLabel("<b>x</b>", 2, style).rich->startsWith("&lt;b&gt;x&lt;/b&gt; "));
}

TEST(PullRequestCopy, ModifierClicksOpenPagesAndCopyNothing) {
    struct Case {
        const char* name;
        const char* control;
        bool ctrl;
        int links;
        std::string opened;
        bool external;
    };
    // One failing check leads straight to its own run, several lead to the page listing the
    // checks. Ctrl sends the address to the desktop, Shift to the browser tab inside the
    // application.
    const std::vector<Case> cases{
        {"Shift on Reviews", "copyReviews", false, 0, "https://github.com/acme/widgets/pull/41/files", false},
        {"Ctrl on Reviews", "copyReviews", true, 0, "https://github.com/acme/widgets/pull/41/files", true},
        {"Ctrl on Checks, one check", "copyChecks", true, 1, run(1), true},
        {"Ctrl on Checks, three checks", "copyChecks", true, 3,
         "https://github.com/acme/widgets/pull/41/checks", true},
    };
    for (const auto& each : cases) {
        CopyRig rig;
        std::vector<std::string> links;
        for (int index = 0; index < each.links; ++index)
            links.push_back(run(index + 1));
        auto footer = rig.footer(rig.tab());
        auto* box = footer->copyButtons(withFeedback(1, "FAILURE", links));
        // A known text put there beforehand: if a click copied anything, it would no longer be
        // found below.
        QGuiApplication::clipboard()->setText("kept");
        rig.ctrlHeld = each.ctrl;
        // Exactly one modifier is held in every case, so Shift is simply the absence of Ctrl.
        rig.shiftHeld = !each.ctrl;

        button(box, each.control)->tap();
        processEventsUntil([&] { return !button(box, each.control)->isBusy(); });

        if (each.external)
            EXPECT_EQ(rig.externallyOpened, std::vector<std::string>{each.opened}) << each.name;
        else
            EXPECT_EQ(rig.browserAddress(), each.opened) << each.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept") << each.name;
        EXPECT_TRUE(rig.gh.runs().empty()) << each.name;
        EXPECT_TRUE(rig.messages().empty()) << each.name;
    }
}

TEST(PullRequestCopy, AFailedLogCopyBringsTheErrorsTabForwardFromButtonAndMenu) {
    // Both ways in have to behave alike: the button and the second menu entry must each end with
    // the errors tab in front and a single message.
    for (bool fromMenu : {false, true}) {
        CopyRig rig;
        auto footer = rig.footer(rig.tab());
        auto summary = withFeedback(0, "FAILURE", {"https://ci.example.com/build/7"});
        if (fromMenu) {
            footer->rawFeedbackMenu(summary, footer.get())->actions()[1]->trigger();
        } else {
            auto* checks = button(footer->copyButtons(summary), "copyChecks");
            checks->tap();
        }
        ASSERT_TRUE(processEventsUntil([&] { return rig.utilityTab() == "errors"; })) << fromMenu;
        EXPECT_EQ(rig.messages().size(), 1u);
    }
}

TEST(PullRequestCopy, TheReviewsCopyLeavesTheUtilityTabAlone) {
    CopyRig rig;
    storeLocalReview(rig, 1);
    auto model = rig.tab();
    model->modifyOperations([](PullRequestsOperations& operations) {
        // GitHub's side answers with no threads, so the one conversation in the message below is
        // the local finding F0; F1 is the resolved one.
        operations.fetchThreads = [](std::int64_t) -> QCoro::Task<std::vector<ReviewThread>> {
            co_return {};
        };
    });
    auto footer = rig.footer(model);

    footer->rawFeedbackMenu(withFeedback(0, "", {}), footer.get())->actions()[0]->trigger();

    ASSERT_TRUE(processEventsUntil([&] { return !rig.messages().empty(); }));
    EXPECT_EQ(rig.messages().front(), "widgets: `feature`: copied 1 unresolved conversations from `#41`");
    // The copy did leave a message, yet no tab was chosen, unlike a failed log copy.
    EXPECT_FALSE(rig.utilityTab());
}

TEST(PullRequestCopy, Picture) {
    CopyRig rig;
    storeLocalReview(rig, 3);
    auto footer = rig.footer(rig.tab());
    auto summary = withFeedback(2, "FAILURE", {run(1), run(2)});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(footer->copyButtons(summary));
    // The second row shares the stored local review, so it shows its 3 open findings beside a
    // disabled Checks button with one link.
    layout->addWidget(footer->copyButtons(withFeedback(0, "PENDING", {run(1)})));
    layout->addStretch();
    window.resize(260, 90);
    window.show();
    snapshot(window, QStringLiteral("pr-copy-buttons"));
    auto* menu = footer->rawFeedbackMenu(withFeedback(0, "FAILURE", {run(1)}), &window);
    // Popup returns at once, unlike exec, which would block the test; the picture has to wait
    // until the menu is really visible.
    menu->popup(QPoint(0, 0));
    processEventsUntil([&] { return menu->isVisible(); });
    snapshot(*menu, QStringLiteral("pr-copy-menu"));
    menu->hide();
}

} // namespace
} // namespace corvanta::testing
