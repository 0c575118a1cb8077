/*
 * Checks the icon table by drawing its icons and looking at the pixels. The names the views need
 * are listed by hand and must each resolve to an SVG that draws something, while the snapshot
 * sheet takes its names from the table itself. Between them, one test checks that a tint reaches
 * the drawn pixels exactly. Each test calls application() first, because pixmaps and widgets need
 * the application object.
 */
#include "CorvantaUI/Icons/Octicon.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QGridLayout>
#include <QLabel>
#include <QSvgRenderer>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;

namespace {

// Every symbol and octicon name the views are specified to show.
const std::vector<std::string> specifiedNames{"arrow.clockwise",
                                              "arrow.counterclockwise",
                                              "arrow.left.square",
                                              "arrow.right.square",
                                              "arrow.triangle.2.circlepath",
                                              "arrow.triangle.branch",
                                              "arrow.triangle.pull",
                                              "arrow.uturn.backward",
                                              "bubble.left",
                                              "building.2",
                                              "calendar",
                                              "checklist",
                                              "checkmark",
                                              "checkmark.bubble",
                                              "checkmark.circle",
                                              "checkmark.circle.fill",
                                              "chevron.backward",
                                              "chevron.down",
                                              "chevron.forward",
                                              "chevron.left",
                                              "chevron.right",
                                              "chevron.up",
                                              "chevron.up.chevron.down",
                                              "circle.dotted",
                                              "clock",
                                              "clock.arrow.circlepath",
                                              "cpu",
                                              "doc.on.doc",
                                              "doc.plaintext",
                                              "doc.richtext",
                                              "doc.text",
                                              "exclamationmark.triangle",
                                              "exclamationmark.triangle.fill",
                                              "eye.slash",
                                              "flame.fill",
                                              "folder.badge.questionmark",
                                              "folder.fill",
                                              "hourglass",
                                              "icloud.and.arrow.down",
                                              "icloud.and.arrow.up",
                                              "laptopcomputer",
                                              "magnifyingglass",
                                              "minus.circle",
                                              "pause.circle",
                                              "pencil",
                                              "play.circle",
                                              "play.circle.fill",
                                              "play.fill",
                                              "plus",
                                              "plus.circle",
                                              "questionmark.circle",
                                              "questionmark.circle.fill",
                                              "rectangle.stack",
                                              "safari",
                                              "sidebar.right",
                                              "sparkles",
                                              "square.and.arrow.down",
                                              "square.and.pencil",
                                              "square.stack.3d.up",
                                              "stop.circle",
                                              "stop.fill",
                                              "tag",
                                              "terminal",
                                              "text.bubble",
                                              "text.magnifyingglass",
                                              "textformat.size",
                                              "trash",
                                              "wrench.and.screwdriver",
                                              "xmark",
                                              "xmark.circle",
                                              "xmark.circle.fill",
                                              "octicon-check-circle-fill",
                                              "octicon-code-review",
                                              "octicon-comment",
                                              "octicon-copilot",
                                              "octicon-dot-fill",
                                              "octicon-file-diff",
                                              "octicon-git-branch",
                                              "octicon-git-merge",
                                              "octicon-git-merge-queue",
                                              "octicon-git-pull-request",
                                              "octicon-git-pull-request-closed",
                                              "octicon-git-pull-request-draft",
                                              "octicon-stack"};

// Counts the pixels with any alpha above 0, so the soft edges of a shape count as well as its full
// pixels. Each comparison adds 0 or 1. A null pixmap becomes an image of size 0 by 0 and gives 0.
int opaquePixels(const QPixmap& pixmap) {
    auto image = pixmap.toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

TEST(SymbolIcons, EverySpecifiedNameHasADrawableIcon) {
    application();
    for (const auto& name : specifiedNames) {
        auto path = SymbolIcons::resourcePath(name);
        // Ends the whole test at the first name without an icon, because the path is dereferenced
        // next. The checks after it let the loop go on, so one run can report several bad icons.
        ASSERT_TRUE(path.has_value()) << name << " has no icon in the table";
        QSvgRenderer renderer(*path);
        EXPECT_TRUE(renderer.isValid()) << name;
        // An SVG can be valid and still draw nothing, so the pixels are counted too. At one device
        // pixel per unit the icon has 16 × 16 = 256 pixels, and more than 10 must be touched,
        // which leaves room for thin shapes.
        EXPECT_GT(opaquePixels(SymbolIcons::pixmap(name, 16, Qt::black)), 10) << name << " draws nothing";
    }
    EXPECT_EQ(SymbolIcons::resourcePath("no.such.symbol"), std::nullopt);
    // An unknown name gives a null pixmap, which callers can test for, just as the missing path
    // above is an empty optional.
    EXPECT_TRUE(SymbolIcons::pixmap("no.such.symbol", 16, Qt::black).isNull());
}

TEST(SymbolIcons, TintingColoursEveryDrawnPixel) {
    application();
    auto image = SymbolIcons::pixmap("octicon-git-merge", 24, QColor(175, 82, 222)).toImage();
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            // Only full pixels are compared. At the soft edges the colour is usually stored
            // multiplied by its alpha and rounded, so it need not come back exactly.
            if (pixel.alpha() == 255) {
                EXPECT_EQ(pixel.rgb(), QColor(175, 82, 222).rgb());
                ++tinted;
            }
        }
    // Without this floor a blank image would pass, since no pixel would ever be compared.
    EXPECT_GT(tinted, 20);
}

TEST(SymbolIcons, Snapshot) {
    application();
    for (bool dark : {false, true}) {
        // A new sheet for each palette. It owns its layout and icons, so the pointers collected
        // below are valid only within this round.
        QWidget sheet;
        // Only the dark round sets a palette; the light one keeps the palette the sheet starts
        // with.
        if (dark)
            sheet.setPalette(corvanta::testing::darkPalette());
        // Fills the sheet with the palette's Window colour, the background that the ink is
        // measured against below.
        sheet.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&sheet);
        int index = 0;
        std::vector<Octicon*> icons;
        for (const auto& name : SymbolIcons::names()) {
            // No colour is given, so the icon has to take the text colour from the palette, as the
            // checks below expect.
            auto* icon = new Octicon(name, std::nullopt, &sheet);
            icon->setFixedSize(16, 16);
            // The tooltip carries the name to the checks below, where it labels a failure.
            icon->setToolTip(QString::fromStdString(name));
            // Fourteen icons to a row: index 30 goes to row 30 / 14 = 2, column 30 % 14 = 2.
            grid->addWidget(icon, index / 14, index % 14);
            icons.push_back(icon);
            ++index;
        }
        // Each cell gets 26 by 26. With 80 icons the sheet is 14 × 26 = 364 wide and (80 / 14 + 1)
        // × 26 = 156 high. A count that is a multiple of 14 leaves height for one more row than is
        // used.
        sheet.resize(14 * 26, (index / 14 + 1) * 26);
        // Resizing a widget that is not shown does not yet place its children, so the icons' areas
        // are read only after the picture has been taken.
        auto picture = corvanta::testing::snapshot(sheet, dark ? "icons-dark" : "icons-light");
        // Every icon is drawn in its place, in the text colour.
        QColor text = sheet.palette().color(QPalette::WindowText);
        QColor background = sheet.palette().color(QPalette::Window);
        for (auto* icon : icons) {
            // Faint icons (a dotted circle) cover few pixels fully: their ink is counted, and its fullest
            // pixel must lean well towards the text colour.
            auto area = corvanta::testing::areaIn(*icon, sheet);
            auto name = icon->toolTip().toStdString();
            // An icon that was not drawn, or was drawn outside its cell, leaves an area that looks
            // like the background and fails here.
            EXPECT_GT(corvanta::testing::pixelsUnlike(picture, area, background), 5) << name;
            auto strongest = corvanta::testing::strongestInk(picture, area, background);
            // The fullest pixel must be closer to the text colour than the background is, by more
            // than 24. If the background is 300 away from the text colour, the ink must be less
            // than 276 away. Ink in the wrong colour can pass the count above but fail here.
            EXPECT_LT(corvanta::testing::colourDistance(strongest, text),
                      corvanta::testing::colourDistance(background, text) - 24)
                << name;
        }
    }
}
