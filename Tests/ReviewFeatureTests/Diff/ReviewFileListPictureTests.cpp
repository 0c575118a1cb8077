// Pictures of the review file list and of a file header, light and dark, for a reviewer to look at:
// two files of a real repository, a conversation under the first hunk of one, and a generated file
// left collapsed.

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "ReviewFeature/Diff/DiffFileHeader.h"
#include "ReviewFeature/Diff/DiffFileSection.h"
#include "ReviewFeature/Diff/DiffStatText.h"
#include "ReviewFeature/Diff/FileCollapseCaret.h"
#include "ReviewFeature/Diff/ReviewFileListView.h"
#include "ReviewFeatureTests/Diff/FileViewRig.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Two calls with the same count differ only in the lines listed in changed, so the diff between
// them is known beforehand. A changed line ends in a tab and a space, which puts trailing
// whitespace into the picture.
std::string numbered(int count, std::vector<int> changed = {}) {
    std::string text;
    for (int line = 1; line <= count; ++line) {
        bool isChanged = std::find(changed.begin(), changed.end(), line) != changed.end();
        // The parentheses make the line break apply to both branches; without them only the
        // unchanged lines would end.
        text += (isChanged ? "    total += item.count // changed\t "
                           : "    let value" + std::to_string(line) + " = compute(first, second)") +
                std::string("\n");
    }
    return text;
}

// The base class has already made the repository and the model. The order here matters: commit the
// old contents, overwrite them without committing, then load, so that the uncommitted scope finds
// the changes.
struct PicturedWorktree : ReviewedWorktree {
    RecordingAsker asker;
    PicturedWorktree() {
        sandbox.commitFile(path, "Sources/Cart.swift", numbered(30), "Add cart");
        sandbox.commitFile(path, "Package.resolved", "{\n  \"pins\" : []\n}\n", "Add pins");
        writeFile(path + "/Sources/Cart.swift", numbered(30, {3, 24}));
        writeFile(path + "/Package.resolved", "{\n  \"pins\" : [\"a\"]\n}\n");
        // Not committed before, so it counts as a new file. The markup in its name would show up
        // as formatting if a path were drawn as rich text.
        writeFile(path + "/Sources/New_<b>file<i>.swift", "let fresh = true\n");
        load(ReviewScope::uncommitted);
        model->setThreads({ReviewThread::make(
            "t1", "Sources/Cart.swift", 3, false,
            {ReviewThreadComment::make("ann", "This **loop** counts twice; keep the total in one place.")})});
    }
};

class Pictures : public ::testing::TestWithParam<bool> {};

TEST_P(Pictures, ReviewFileList) {
    const bool dark = GetParam();
    PicturedWorktree work;
    // The list gets a pointer to the defaults and a callback bound to the asker. Both live in
    // work, which is declared before the list and so is destroyed after it.
    ReviewFileListView::Collaborators collaborators;
    collaborators.defaults = &work.rig.defaults;
    collaborators.asker = work.asker.asker();
    ReviewFileListView list(*work.model, nullptr, work.path, collaborators);
    if (dark)
        list.setPalette(darkPalette());
    // The viewport fills itself with the palette's window colour, so the space around the sections
    // follows the light or dark palette too.
    list.viewport()->setAutoFillBackground(true);
    list.viewport()->setBackgroundRole(QPalette::Window);
    list.resize(760, 640);
    list.show();
    list.settle();
    // Sections are built while events run, so the picture has to wait for all three files; the
    // settle after it takes in whatever the wait has added.
    ASSERT_TRUE(processEventsUntil([&] { return list.builtSectionCount() == 3; }));
    list.settle();
    EXPECT_TRUE(list.section("Package.resolved")->isCollapsed());
    EXPECT_FALSE(list.section("Sources/Cart.swift")->isCollapsed());
    snapshot(list, dark ? QStringLiteral("ReviewFileListDark") : QStringLiteral("ReviewFileList"));
}

TEST_P(Pictures, DiffFileHeader) {
    const bool dark = GetParam();
    PicturedWorktree work;
    QWidget frame;
    frame.setAutoFillBackground(true);
    if (dark)
        frame.setPalette(darkPalette());
    // The frame owns both headers as their parent. It is declared after work, so the headers go
    // before the model and defaults they refer to.
    auto* header = new DiffFileHeader(work.file("Sources/New_<b>file<i>.swift"), *work.model, false,
                                      {{}, {}, work.asker.asker()}, work.rig.defaults, &frame);
    auto* second = new DiffFileHeader(work.file("Sources/Cart.swift"), *work.model, true,
                                      {{}, {}, work.asker.asker()}, work.rig.defaults, &frame);
    // There is no layout, so the places are worked out by hand with 8 pixels around and between
    // the headers. With two headers 30 high, the second starts at 46 and the frame is 84 high.
    header->setGeometry(8, 8, 560, header->sizeHint().height());
    second->setGeometry(8, 16 + header->sizeHint().height(), 560, second->sizeHint().height());
    frame.resize(576, 24 + header->sizeHint().height() + second->sizeHint().height());
    frame.show();
    auto picture =
        snapshot(frame, dark ? QStringLiteral("DiffFileHeaderDark") : QStringLiteral("DiffFileHeader"));

    // Each header holds its own parts, each drawn where it stands: the tick, the caret, the path as
    // text, the counts in green and red, and the badge only on the new file.
    auto drawn = [&](QWidget* part) {
        // The commonest colour in the part's area is taken as its background, so the same count
        // works in both palettes. A part that draws nothing gives about zero.
        const auto area = areaIn(*part, frame);
        return pixelsUnlike(picture, area, commonColour(picture, area), 60);
    };
    EXPECT_EQ(header->shownPath(), "Sources/New_<b>file<i>.swift");
    EXPECT_EQ(second->shownPath(), "Sources/Cart.swift");
    for (auto* shown : {header, second}) {
        SCOPED_TRACE(shown->shownPath().toStdString());
        // The element type is spelled out because the parts are pointers to different widget
        // classes, from which no common type would be deduced.
        for (QWidget* part :
             std::initializer_list<QWidget*>{shown->commitTick(), shown->pathView(), shown->editButton()})
            EXPECT_GT(drawn(part), 8) << part->metaObject()->className();
        // The caret is a thin chevron in the secondary colour: fainter, and fewer pixels.
        EXPECT_TRUE(drawsIn(picture, areaIn(*shown->caret(), frame), 4));
        const auto counts = areaIn(*shown->statText(), frame);
        // The expected green and red come from the label's own palette, so they follow the dark
        // one. Red is expected for the new file as well, although it deletes nothing: a count of
        // zero is still drawn.
        const auto colours = shown->statText()->palette();
        EXPECT_GT(pixelsLike(picture, counts, InterfaceColors::green(colours), 40), 4);
        EXPECT_GT(pixelsLike(picture, counts, InterfaceColors::red(colours), 40), 4);
    }
    ASSERT_FALSE(header->newFileBadge()->isHidden());
    EXPECT_GT(drawn(header->newFileBadge()), 8);
    // An existing file may have no badge at all or a hidden one. The null test must come first.
    EXPECT_TRUE(!second->newFileBadge() || second->newFileBadge()->isHidden());
}

// Bool() runs false, then true; the names replace the bare index in the test's name.
INSTANTIATE_TEST_SUITE_P(LightAndDark, Pictures, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("Dark") : std::string("Light");
});

} // namespace
