/*
 * Checks a wrapping layout by exact rectangles, a set of small widget helpers by their effect on
 * clicks, text and opacity, and both by their pixels in light and dark palettes. The row breaking
 * is tested on computed frames, which needs no shown window, while the checks on clicks and
 * visibility show one. The snapshot tests compare areas of the picture with colours taken or
 * blended from the host's palette, so the same limits serve both palettes.
 */
#include "CorvantaUI/Controls/FlowLayout.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <set>

using namespace corvanta;
using corvanta::testing::application;

namespace {

// The fixed size makes the expected rectangles independent of font and style. The parent owns the
// box.
QWidget* box(int width, int height, QWidget* parent) {
    auto* widget = new QLabel(parent);
    widget->setFixedSize(width, height);
    widget->setFrameShape(QFrame::Box);
    return widget;
}

} // namespace

TEST(FlowLayout, ArrangesRowsByTheAvailableWidth) {
    application();
    QWidget host;
    // The 4 is the gap between neighbours in a row and also between rows.
    auto* flow = new FlowLayout(4, &host);
    flow->addWidget(box(60, 10, &host));
    flow->addWidget(box(30, 14, &host));
    flow->addWidget(box(20, 10, &host));

    // 60 + 4 + 30 = 94 fits into 100, but 94 + 4 + 20 = 118 does not, so the third box opens a
    // second row at y = 14 + 4 = 18.
    auto placed = flow->arrangement(100);
    ASSERT_EQ(placed.frames.size(), 3u);
    EXPECT_EQ(placed.frames[0], QRect(0, 0, 60, 10));
    EXPECT_EQ(placed.frames[1], QRect(64, 0, 30, 14));
    EXPECT_EQ(placed.frames[2], QRect(0, 18, 20, 10)); // below the taller item of the first row
    // The size is that of the content, not the width on offer: the wider row takes 94, and the
    // second row ends at 18 + 10 = 28.
    EXPECT_EQ(placed.size, QSize(94, 28));
    EXPECT_EQ(flow->sizeHint(), QSize(118, 14)); // an open width: one row

    host.resize(100, 40);
    // The frames are counted from the layout's own corner, so the origin is added to each: (0, 18)
    // becomes (5, 25).
    flow->setGeometry(QRect(5, 7, 100, 40));
    EXPECT_EQ(flow->itemAt(2)->geometry().topLeft(), QPoint(5, 25));
}

TEST(FlowLayout, AWideItemStartsItsOwnRowAndIsOfferedTheWidth) {
    auto sizes = std::vector<QSize>{{30, 10}, {150, 10}, {20, 10}};
    // The static form needs no widgets: it asks this callback for each item's size and passes the
    // width on offer. The second item would like 150 but settles for the 100 it is offered.
    auto placed = FlowLayout::arrange(3, 100, 4, [&](int index, int available) {
        return QSize(std::min(available, sizes[static_cast<std::size_t>(index)].width()), 10);
    });
    // After 30 + 4 there is no room for 100 in the first row, so this item moves to y = 10 + 4 =
    // 14. It fills that row, which sends the next one to 14 + 10 + 4 = 28.
    EXPECT_EQ(placed.frames[1], QRect(0, 14, 100, 10));
    EXPECT_EQ(placed.frames[2], QRect(0, 28, 20, 10));
    // Without items nothing is taken up, not even a gap.
    auto empty = FlowLayout::arrange(0, 100, 4, [](int, int) { return QSize(); });
    EXPECT_EQ(empty.size, QSize(0, 0));
}

TEST(ViewHelpers, HelpReadOnlyHiddenAndOnScreen) {
    application();
    QWidget window;
    auto* button = new QPushButton("Push", &window);
    hoverHelp(button, "Push the branch", "Ctrl+P");
    EXPECT_EQ(button->toolTip(), "Push the branch (Ctrl+P)");
    // Shows first that the help added above does not swallow clicks, and later that the hidden
    // button receives none.
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    auto* field = new QLineEdit("kept", &window);
    setReadOnlyLook(field, true);
    EXPECT_TRUE(field->isReadOnly());
    // It has to stay enabled: a disabled field takes no focus, and its text could not be selected.
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->toolTip(), "Read-only here; the text can still be selected and copied");
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(field->graphicsEffect())->opacity(), 0.6);
    field->setFocus();
    QTest::keyClicks(field, "x");
    EXPECT_EQ(field->text(), "kept");
    field->selectAll();
    EXPECT_EQ(field->selectedText(), "kept");

    auto geometry = button->geometry();
    setHiddenKeepingPlace(button, true);
    // The button keeps its rectangle while hidden, so what is placed around it has no reason to
    // move.
    EXPECT_EQ(button->geometry(), geometry);
    QTest::mouseClick(&window, Qt::LeftButton, {}, geometry.center());
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(isOnScreen(button));
    setHiddenKeepingPlace(button, false);
    EXPECT_TRUE(isOnScreen(button));

    auto* inner = new QWidget(field);
    auto* fade = new QGraphicsOpacityEffect(field);
    fade->setOpacity(0);
    // A widget holds one graphics effect at a time, and setting a new one deletes the old. This
    // replaces the 0.6 fade of the read-only look.
    field->setGraphicsEffect(fade);
    // The transparent effect sits on the parent, not on the widget asked about.
    EXPECT_FALSE(isOnScreen(inner));
    QWidget loose; // in no window that is shown
    EXPECT_TRUE(isOnScreen(&loose));
}

// The arguments are selected, hovered and the palette. Selection wins: with both set the fill is
// the highlight at a quarter strength, and the faint 0.08 is left to a tab that is hovered but not
// selected.
TEST(ViewHelpers, TabCapsuleFill) {
    QPalette palette;
    // A colour holds its alpha as an integer, so 0.25 may come back slightly off. The tolerance of
    // 0.005 is a little more than one step of 1/255.
    EXPECT_NEAR(TabCapsule::fill(true, true, palette).alphaF(), 0.25, 0.005);
    // rgb() reports full opacity whatever the alpha is, so this compares the colour channels
    // alone.
    EXPECT_EQ(TabCapsule::fill(true, true, palette).rgb(), palette.color(QPalette::Highlight).rgb());
    EXPECT_NEAR(TabCapsule::fill(false, true, palette).alphaF(), 0.08, 0.005);
    EXPECT_EQ(TabCapsule::fill(false, false, palette).alpha(), 0);
}

TEST(FlowLayout, Snapshot) {
    application();
    for (bool dark : {false, true}) {
        QWidget host;
        if (dark)
            host.setPalette(corvanta::testing::darkPalette());
        host.setAutoFillBackground(true);
        auto* flow = new FlowLayout(4, &host);
        std::vector<QLabel*> labels;
        for (auto word : {"failing checks", "2 threads", "Copilot", "CodeRabbit", "autofix round 3", "pushed",
                          "waiting"}) {
            auto* label = new QLabel(word, &host);
            label->setFrameShape(QFrame::StyledPanel);
            label->setMargin(2);
            flow->addWidget(label);
            labels.push_back(label);
        }
        // The height depends on how the words wrap at this width. A height not taken from the
        // layout could leave later rows outside the host.
        host.resize(220, flow->heightForWidth(220));
        auto picture = corvanta::testing::snapshot(host, dark ? "flow-layout-dark" : "flow-layout-light");
        // Every word is drawn inside the host, none over another, on more than one row.
        QColor background = host.palette().color(QPalette::Window);
        // Words in one row share a top edge, so the number of distinct values is the number of
        // rows.
        std::set<int> rows;
        for (std::size_t index = 0; index < labels.size(); ++index) {
            auto area = corvanta::testing::areaIn(*labels[index], host);
            EXPECT_TRUE(host.rect().contains(area)) << index;
            // The three pixels cut from each side leave out the label's frame, so that what counts
            // is the word itself.
            EXPECT_GT(corvanta::testing::pixelsUnlike(picture, area.adjusted(3, 3, -3, -3), background), 10)
                << index;
            // Looking back at earlier words only is enough to compare each pair once.
            for (std::size_t other = 0; other < index; ++other)
                EXPECT_FALSE(area.intersects(corvanta::testing::areaIn(*labels[other], host))) << index;
            rows.insert(area.top());
        }
        EXPECT_GT(rows.size(), 1u);
    }
}

TEST(ViewHelpers, Snapshot) {
    application();
    // Tab capsules (plain, hovered, selected, selected and hovered), a read-only field and a view
    // hidden in place between two labels.
    class Tabs : public QWidget {
    public:
        using QWidget::QWidget;
        // The widget has no children or layout to derive a size from, so without this hint the
        // column would not know how much height to give it.
        QSize sizeHint() const override { return {360, 26}; }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            const std::vector<std::tuple<QString, bool, bool>> tabs{{"Review", false, false},
                                                                    {"Pull Requests", false, true},
                                                                    {"Editor", true, false},
                                                                    {"Shell", true, true}};
            int x = 4;
            for (const auto& [title, selected, hovered] : tabs) {
                // The title's width plus padding on both sides; x then moves on by this width and
                // the spacing, so the next capsule starts clear of this one.
                int width = fontMetrics().horizontalAdvance(title) + 2 * TabCapsule::horizontalPadding;
                QRectF capsule(x, 2, width, fontMetrics().height() + 2 * TabCapsule::verticalPadding);
                TabCapsule::paint(painter, capsule, selected, hovered, palette());
                painter.setPen(palette().color(QPalette::WindowText));
                painter.drawText(capsule, Qt::AlignCenter, title);
                x += width + TabCapsule::contentSpacing;
            }
        }
    };
    for (bool dark : {false, true}) {
        QWidget host;
        if (dark)
            host.setPalette(corvanta::testing::darkPalette());
        host.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&host);
        auto* tabs = new Tabs(&host);
        column->addWidget(tabs);
        auto* field = new QLineEdit("git@github.com:o/r.git", &host);
        setReadOnlyLook(field, true);
        column->addWidget(field);
        auto* row = new QHBoxLayout();
        auto* before = new QLabel("before", &host);
        row->addWidget(before);
        auto* hidden = new QLabel("hidden but keeping its place", &host);
        setHiddenKeepingPlace(hidden, true);
        row->addWidget(hidden);
        auto* after = new QLabel("after", &host);
        row->addWidget(after);
        column->addLayout(row);
        // Only the width is chosen here. The height comes from the layout, so the tabs, the field
        // and the row of labels all fit.
        host.resize(380, host.sizeHint().height());
        auto picture = corvanta::testing::snapshot(host, dark ? "view-helpers-dark" : "view-helpers-light");
        using corvanta::testing::areaIn;
        using corvanta::testing::blended;
        using corvanta::testing::pixelsLike;
        using corvanta::testing::pixelsUnlike;
        QPalette colours = host.palette();
        QColor background = colours.color(QPalette::Window);
        // The selected capsules in the accent, the hovered one faintly in the text colour.
        EXPECT_GT(pixelsLike(picture, areaIn(*tabs, host),
                             blended(colours.color(QPalette::Highlight), 0.25, background), 3),
                  100);
        // This blend lies much nearer to the plain background than the accent one, and it is
        // matched with the smaller tolerance.
        EXPECT_GT(pixelsLike(picture, areaIn(*tabs, host),
                             blended(colours.color(QPalette::WindowText), 0.08, background), 2),
                  100);
        // The faded field still shows its text; the hidden label shows nothing between the other two.
        auto fieldArea = areaIn(*field, host).adjusted(4, 4, -4, -4);
        // The field has a fill of its own, so its text is measured against the colour common in
        // that area, not against the window's background.
        EXPECT_GT(pixelsUnlike(picture, fieldArea, corvanta::testing::commonColour(picture, fieldArea)), 20);
        // Not one pixel may differ from the background, although the label still takes up its
        // width.
        EXPECT_EQ(pixelsUnlike(picture, areaIn(*hidden, host), background, 0), 0);
        // The two neighbours show that the empty area is the hidden label's doing and not a blank
        // picture.
        for (auto* shown : {before, after})
            EXPECT_GT(pixelsUnlike(picture, areaIn(*shown, host), background), 10);
    }
}
