/*
 * Checks how pull request data is shown: raw state words go in, and icon names, colours, help
 * texts and display names come out. Tables pin the exact results first, including the fallbacks
 * for empty, lower-case and unlisted words. The last test then feeds those same functions' results
 * into real widgets, draws them on a light and a dark sheet, and counts pixels to see that each
 * sign shows up in its colour beside its label.
 */
#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Styles/ChecksStyle.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QGridLayout>
#include <QLabel>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::ChecksStyle;

TEST(ChecksStyle, ChecksDotColour) {
    // Matching is exact and case-sensitive: the empty word and lower-case "success" both land on
    // orange, the same colour as PENDING, so a word that isn't recognised never looks like a pass
    // or a failure.
    const std::vector<std::pair<std::string, NamedColour>> cases{{"SUCCESS", NamedColour::green},
                                                                 {"FAILURE", NamedColour::red},
                                                                 {"PENDING", NamedColour::orange},
                                                                 {"", NamedColour::orange},
                                                                 {"success", NamedColour::orange}};
    for (const auto& [state, expected] : cases)
        EXPECT_EQ(colour(state), expected) << state;
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(checksOcticonName, "octicon-dot-fill");
}

TEST(ChecksStyle, PullRequestStateWithTheQueueWinningOverEverything) {
    struct Case {
        std::string state;
        bool isDraft, isQueued;
        std::string icon;
        NamedColour colour;
    };
    // The rows fix an order of precedence. Queued beats everything, even MERGED; then MERGED and
    // CLOSED beat the draft flag; the draft flag counts only after those. What is left gets the
    // open icon in green, which is why lower-case "merged" looks like an open pull request.
    const std::vector<Case> cases{
        {"OPEN", true, true, "octicon-git-merge-queue", NamedColour::orange},
        {"MERGED", false, true, "octicon-git-merge-queue", NamedColour::orange},
        {"MERGED", true, false, "octicon-git-merge", NamedColour::purple},
        {"CLOSED", true, false, "octicon-git-pull-request-closed", NamedColour::red},
        {"OPEN", true, false, "octicon-git-pull-request-draft", NamedColour::secondary},
        {"OPEN", false, false, "octicon-git-pull-request", NamedColour::green},
        {"merged", false, false, "octicon-git-pull-request", NamedColour::green},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(stateOcticonName(test.state, test.isDraft, test.isQueued), test.icon) << test.state;
        EXPECT_EQ(stateColour(test.state, test.isDraft, test.isQueued), test.colour) << test.state;
    }
}

TEST(ChecksStyle, ReviewDecisionAndMergeability) {
    struct Review {
        std::string decision;
        // Empty when the decision has no icon, so callers must check before using it.
        std::optional<std::string> icon;
        NamedColour colour;
        std::string help;
    };
    // The last three rows take the fallback: no icon, the secondary colour, and "Review: "
    // followed by the decision in lower case, so COMMENTED reads "Review: commented". An empty
    // decision leaves the prefix with its trailing space.
    const std::vector<Review> reviews{
        {"APPROVED", "octicon-check-circle-fill", NamedColour::green, "Approved by a reviewer"},
        {"CHANGES_REQUESTED", "octicon-file-diff", NamedColour::red, "A reviewer asked for changes"},
        {"REVIEW_REQUIRED", "clock", NamedColour::secondary, "Waiting on a required review"},
        {"", std::nullopt, NamedColour::secondary, "Review: "},
        {"approved", std::nullopt, NamedColour::secondary, "Review: approved"},
        {"COMMENTED", std::nullopt, NamedColour::secondary, "Review: commented"},
    };
    for (const auto& test : reviews) {
        EXPECT_EQ(reviewOcticonName(test.decision), test.icon) << test.decision;
        EXPECT_EQ(reviewColour(test.decision), test.colour) << test.decision;
        EXPECT_EQ(reviewHelp(test.decision), test.help) << test.decision;
    }
    const std::string conflicts = "Conflicts with the base branch; rebase to resolve them";
    EXPECT_EQ(mergeableOcticonName("MERGEABLE"), "octicon-git-merge");
    EXPECT_EQ(mergeableColour("MERGEABLE"), NamedColour::green);
    EXPECT_EQ(mergeableHelp("MERGEABLE"), "No conflicts with the base branch");
    EXPECT_EQ(mergeableOcticonName("CONFLICTING"), "exclamationmark.triangle.fill");
    EXPECT_EQ(mergeableColour("CONFLICTING"), NamedColour::red);
    EXPECT_EQ(mergeableHelp("CONFLICTING"), conflicts);
    // UNKNOWN differs from CONFLICTING only in having no icon; colour and help text are the same
    // for both. A change to either of those affects the two states together.
    EXPECT_EQ(mergeableOcticonName("UNKNOWN"), std::nullopt);
    EXPECT_EQ(mergeableColour("UNKNOWN"), NamedColour::red);
    EXPECT_EQ(mergeableHelp("UNKNOWN"), conflicts);
}

TEST(ChecksStyle, AuthorDisplayNames) {
    // The "[bot]" marker is dropped wherever it stands, not just at the end: "odd[bot]name"
    // becomes "oddname". Logins with a name of their own get it with or without the marker, and a
    // plain login passes through unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"coderabbitai[bot]", "CodeRabbit"},
        {"coderabbitai", "CodeRabbit"},
        {"copilot-pull-request-reviewer[bot]", "Copilot"},
        {"dependabot[bot]", "dependabot"},
        {"odd[bot]name", "oddname"},
        {"octocat", "octocat"},
    };
    for (const auto& [login, shown] : cases)
        EXPECT_EQ(authorDisplayName(login), shown) << login;
}

TEST(ChecksStyle, Snapshot) {
    // Qt needs its application object before the first widget is made.
    corvanta::testing::application();
    struct Sign {
        std::string icon;
        NamedColour colour;
        QString label;
    };
    // Optional icons are dereferenced here without a check, so this list may hold only decisions
    // and states that have an icon; COMMENTED or UNKNOWN would be undefined behaviour.
    const std::vector<Sign> signs{
        {stateOcticonName("OPEN", false, false), stateColour("OPEN", false, false), "open"},
        {stateOcticonName("OPEN", true, false), stateColour("OPEN", true, false), "draft"},
        {stateOcticonName("MERGED", false, false), stateColour("MERGED", false, false), "merged"},
        {stateOcticonName("CLOSED", false, false), stateColour("CLOSED", false, false), "closed"},
        {stateOcticonName("OPEN", false, true), stateColour("OPEN", false, true), "queued"},
        {checksOcticonName, colour("SUCCESS"), "checks passed"},
        {checksOcticonName, colour("FAILURE"), "checks failed"},
        {checksOcticonName, colour("PENDING"), "checks pending"},
        {*reviewOcticonName("APPROVED"), reviewColour("APPROVED"), "approved"},
        {*reviewOcticonName("CHANGES_REQUESTED"), reviewColour("CHANGES_REQUESTED"), "changes requested"},
        {*reviewOcticonName("REVIEW_REQUIRED"), reviewColour("REVIEW_REQUIRED"), "review required"},
        {*mergeableOcticonName("MERGEABLE"), mergeableColour("MERGEABLE"), "mergeable"},
        {*mergeableOcticonName("CONFLICTING"), mergeableColour("CONFLICTING"), "conflicting"},
    };
    for (bool dark : {false, true}) {
        // The sheet owns the icons, labels and grid through Qt's parent links, so the raw pointers
        // in drawn hold only until this pass of the loop ends.
        QWidget sheet;
        QPalette palette = dark ? corvanta::testing::darkPalette() : QPalette();
        sheet.setPalette(palette);
        sheet.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&sheet);
        std::vector<std::pair<Octicon*, QLabel*>> drawn;
        for (std::size_t row = 0; row < signs.size(); ++row) {
            auto* icon = new Octicon(signs[row].icon, resolved(signs[row].colour, palette), &sheet);
            auto* label = new QLabel(signs[row].label, &sheet);
            // Seven signs to a column, each taking two grid columns: sign 9 goes to row 2, with
            // its icon in column 2 and its label in column 3.
            grid->addWidget(icon, static_cast<int>(row % 7), static_cast<int>(row / 7) * 2);
            grid->addWidget(label, static_cast<int>(row % 7), static_cast<int>(row / 7) * 2 + 1);
            drawn.emplace_back(icon, label);
        }
        sheet.resize(320, 180);
        // Must come before the areas are read: snapshot activates the layout, which gives the
        // icons and labels the positions areaIn reports.
        auto picture = corvanta::testing::snapshot(sheet, dark ? "checks-style-dark" : "checks-style-light");
        // Each sign in its colour beside its label.
        for (std::size_t row = 0; row < signs.size(); ++row) {
            auto [icon, label] = drawn[row];
            // Counts pixels nearer to the sign's colour than to the window's, so smoothed edges
            // count once they are about half covered. At least six are needed.
            EXPECT_GT(corvanta::testing::pixelsTowards(picture, corvanta::testing::areaIn(*icon, sheet),
                                                       resolved(signs[row].colour, palette),
                                                       palette.color(QPalette::Window)),
                      5)
                << signs[row].label.toStdString();
            // The label's own colour isn't checked, just that at least six pixels differ from the
            // window colour by more than 24 in red, green or blue.
            EXPECT_GT(corvanta::testing::pixelsUnlike(picture, corvanta::testing::areaIn(*label, sheet),
                                                      palette.color(QPalette::Window)),
                      5)
                << signs[row].label.toStdString();
        }
    }
}
