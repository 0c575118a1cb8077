/*
 * Draws lists of review thread rows in the light and the dark appearance and checks what can be
 * measured on the widgets or the pictures. github() and local() make the inputs, RowList stacks
 * the rows and lays them out at a fixed width, and snapshot() turns the list into an image that
 * framePixels() can search. One test covers open, folded and local rows; the other feeds texts
 * that try to break the drawing or the width. application() has to run before the first RowList,
 * which holds a widget.
 */
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"

#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::snapshot;

namespace {

// Shared by the layout and the width checks. The list's margins of 10 on either side leave 540 for
// a row.
constexpr int listWidth = 560;

// Finishes as soon as it is started. The pictures need the callbacks only so that the buttons are
// offered.
ButtonAction idle() {
    return []() -> QCoro::Task<> { co_return; };
}

ReviewThreadComment comment(std::string author, std::string body) {
    return ReviewThreadComment::make(std::move(author), std::move(body));
}

// The two flags are independent. With localReviewer left unset the row counts as a GitHub
// conversation.
ReviewThreadRow::Inputs github(bool resolved, bool pending) {
    ReviewThreadRow::Inputs inputs;
    inputs.thread.id = "1";
    inputs.thread.resolveID = "PRRT_1";
    inputs.thread.path = "Sources/CorvantaData/Git/GitClient.cpp";
    inputs.thread.line = 218;
    inputs.thread.isResolved = resolved;
    // The authors alternate, so the picture shows each change of voice. The first comment brings
    // bold text, inline code and a fenced block.
    inputs.thread.comments = {
        comment("octocat",
                "This returns before the **index** file is removed, so a failed commit leaves "
                "`corvanta-index-*` behind.\n\n```cpp\nif (!result.succeeded())\n    return;\n```"),
        comment("alice", "Good catch."),
        comment("octocat", "A `ScopeExit` would cover every return."),
    };
    inputs.onEdit = [] {};
    inputs.onToggleResolved = idle();
    inputs.onToggleResolveOnPush = idle();
    inputs.isPendingResolution = pending;
    return inputs;
}

// A finding has no resolveID; localReviewer marks it as local. Resolving on push is left out,
// while making a fix is offered.
ReviewThreadRow::Inputs local(AgentKind reviewer) {
    ReviewThreadRow::Inputs inputs;
    inputs.thread.id = "finding-3";
    inputs.thread.path = "Sources/CorvantaData/Metadata/MetadataStore.cpp";
    inputs.thread.line = 64;
    // The three backticks inside the code force a longer fence around it; with a fence of three
    // the block could end early.
    inputs.thread.codeContext = "auto record = cache_[key]; // ``` inside code\nrecord.touch();";
    inputs.thread.comments = {comment(std::string(displayName(reviewer)),
                                      "**Lookup inserts**: `operator[]` adds an empty record on a miss; use "
                                      "`find` and handle the miss.")};
    inputs.localReviewer = reviewer;
    inputs.onEdit = [] {};
    inputs.onToggleResolved = idle();
    inputs.onMakeFix = idle();
    return inputs;
}

// A list of rows as a caller stacks them, at a list's width, in the given appearance.
struct RowList {
    QWidget list;
    // Pointers for the checks only. The layout makes the rows children of the list, so they live
    // as long as it does.
    std::vector<ReviewThreadRow*> rows;

    RowList(const std::vector<ReviewThreadRow::Inputs>& inputs, bool dark) {
        if (dark)
            list.setPalette(corvanta::testing::darkPalette());
        list.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&list);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(8);
        for (const auto& each : inputs) {
            rows.push_back(new ReviewThreadRow(each));
            layout->addWidget(rows.back());
        }
        // Takes any spare height, so the rows keep their own height instead of being stretched.
        layout->addStretch(1);
        list.setFixedWidth(listWidth);
        // A first guess at the height, good enough to show the list.
        list.resize(listWidth, list.sizeHint().height());
        list.show();
        // Wrapped text needs a known width before its height is right, so the list is sized again
        // once shown. heightForWidth is -1 where the height does not depend on the width, and then
        // the size hint serves.
        list.resize(listWidth, list.heightForWidth(listWidth) > 0 ? list.heightForWidth(listWidth)
                                                                  : list.sizeHint().height());
    }
};

QColor accent(const QWidget& view) {
    return view.palette().color(QPalette::Highlight);
}

// Pixels of the accent colour along the row's left edge: the local finding's frame.
int framePixels(const QImage& picture, const QWidget& row, const QWidget& top) {
    QRect area = corvanta::testing::areaIn(row, top);
    // A strip 2 pixels wide that leaves out 10 pixels at the top and at the bottom: a row 100 high
    // gives 80, so at most 160 pixels can match. Rows of 20 or less still get a strip one pixel
    // high.
    QRect edge(area.left(), area.top() + 10, 2, std::max(1, area.height() - 20));
    return corvanta::testing::pixelsLike(picture, edge, accent(row), 60);
}

} // namespace

TEST(ReviewThreadRowPictures, OpenFoldedAndLocalRowsInBothAppearances) {
    application();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QString suffix = dark ? QStringLiteral("Dark") : QString();

        RowList open({github(false, false)}, dark);
        auto picture = snapshot(open.list, QStringLiteral("ReviewThreadRowOpen") + suffix);
        EXPECT_TRUE(open.rows[0]->isExpanded());
        // A GitHub row has no accent frame, so not one pixel may match; the local finding below
        // has to give more than 10.
        EXPECT_EQ(framePixels(picture, *open.rows[0], open.list), 0);

        // Resolved, marked for the next push, and open: the first two fold by themselves, and the
        // third stays open for comparison.
        RowList folded({github(true, false), github(false, true), github(false, false)}, dark);
        snapshot(folded.list, QStringLiteral("ReviewThreadRowFolded") + suffix);
        EXPECT_FALSE(folded.rows[0]->isExpanded());
        EXPECT_FALSE(folded.rows[1]->isExpanded());
        // Folded rows are one header line high.
        EXPECT_LT(folded.rows[0]->height(), 50);
        EXPECT_GT(folded.rows[2]->height(), 2 * folded.rows[0]->height());

        // Folds as a resolved row does, so the picture shows an open and a folded finding
        // together.
        auto resolvedFinding = local(AgentKind::codexCLI);
        resolvedFinding.thread.isResolved = true;
        RowList findings({local(AgentKind::claudeCode), resolvedFinding}, dark);
        auto localPicture = snapshot(findings.list, QStringLiteral("ReviewThreadRowLocal") + suffix);
        EXPECT_GT(framePixels(localPicture, *findings.rows[0], findings.list), 10);
        EXPECT_NE(findings.rows[0]->findChild<QLabel*>("reviewedCodeCaption"), nullptr);
        // A short wrapped comment takes the row's width and shows every line of it.
        auto* comments = findings.rows[0]->findChild<MarkdownText*>("comments");
        ASSERT_NE(comments, nullptr);
        for (auto* label : comments->findChildren<QLabel*>()) {
            // Above 280, so a label squeezed into a narrow column fails; the height check then
            // catches a wrapped line that is cut off.
            EXPECT_GT(label->width(), listWidth / 2);
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
}

TEST(ReviewThreadRowPictures, HostileCommentsRenderWithoutHangingOrWideningTheList) {
    application();
    // Without a space there is no word boundary to wrap at, so this asks for far more width than
    // the list has.
    std::string longLine(6000, 'x');
    auto inputs = github(false, false);
    // 400 letters and "/file.cpp" make a path of 409 characters in the header.
    inputs.thread.path.assign(400, 'p');
    inputs.thread.path += "/file.cpp";
    inputs.thread.comments = {
        comment("<b>mallory</b>", "![zero](/dev/zero) and ![remote](http://127.0.0.1:1/pixel.png)"),
        comment("mallory\u202Egnp.exe",
                "<img src=\"/dev/zero\"><script>alert(1)</script><details><summary>more"
                "</summary>\n\n````\n```\n````\n\n</details>"),
        comment("eve", "\u202Ereversed text\u202C then " + longLine),
    };
    // Opens with five backticks, so the code needs a longer fence, and carries the long line into
    // the reviewed code as well.
    inputs.thread.codeContext = "`````\n" + longLine;
    RowList list({inputs}, false);
    auto picture = snapshot(list.list, QStringLiteral("ReviewThreadRowHostile"));
    EXPECT_EQ(list.list.width(), listWidth);
    // The list's width is fixed, so the row's minimum is what tells whether its content asks for
    // more room.
    EXPECT_LE(list.rows[0]->minimumSizeHint().width(), listWidth);
    // The author shows as written, never as markup.
    auto* author = list.rows[0]->findChild<QLabel*>("author");
    EXPECT_EQ(author->text(), "<b>mallory</b>");
    EXPECT_EQ(author->textFormat(), Qt::PlainText);
    // The long path gives way; the author keeps its room.
    EXPECT_GE(author->width(), author->sizeHint().width());
}
