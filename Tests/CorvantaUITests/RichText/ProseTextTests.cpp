/*
 * Holds ProseText against QLabel, which serves as the reference for heights and pixels, and then
 * checks its selection, copying, links and context menu. A label is set up from the text's current
 * settings and the two are asked the same questions. Interaction is driven by events sent straight
 * to the widget and handled before the call returns, so results are read at once without waiting.
 * The interaction tests take one widget through several steps, so selection, clipboard and signal
 * counts carry over from step to step.
 */
#include "CorvantaUI/RichText/ProseText.h"
#include "CorvantaUITests/RichText/ProseSample.h"
#include "TestSupport/TestApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::prose;
using corvanta::testing::testApplication;

namespace {

// A label as the views made them before: word-wrapped, selectable, links reported.
std::unique_ptr<QLabel> labelLike(const ProseText& text) {
    // Copies the settings that affect the text's measure. Palette, foreground role and size are
    // left out, so a test that compares drawing sets them on both.
    auto label = std::make_unique<QLabel>();
    label->setWordWrap(text.wordWrap());
    label->setTextFormat(text.textFormat());
    label->setFont(text.font());
    label->setContentsMargins(text.contentsMargins());
    label->setTextInteractionFlags(text.textInteractionFlags());
    label->setText(text.text());
    return label;
}

// The button is the one that caused the event, and held the buttons still down after it: a move
// has no causing button, and releasing the left one leaves none held.
void send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// With both points equal this is a click, which follows a link instead of selecting.
void drag(QWidget& widget, QPoint from, QPoint to) {
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// A point on a link, scanning along the text's lines.
QPoint onALink(const ProseText& text) {
    // Rows are tested two pixels apart, which suffices because a line is taller. The caller must
    // size the text first and check for the (-1, -1) of a miss.
    for (int y = 0; y < text.height(); y += 2)
        for (int x = 0; x < text.width(); ++x)
            if (!text.linkAt({x, y}).isEmpty())
                return {x, y};
    return {-1, -1};
}

} // namespace

// The heights are the label's, for every width asked, and a remembered one never outlives the font or
// margins it was measured with.
TEST(ProseTextTest, MeasuresAsALabelDoesAcrossWidthsFontsAndMargins) {
    testApplication();
    ProseText text(prose(60), Qt::RichText);
    text.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Widths come back, 120 three times and 300 twice, so that remembered answers are compared
    // too, with other widths asked in between.
    const int widths[] = {120, 300, 120, 640, 300, 90, 120};
    struct Case {
        const char* name;
        std::function<void(ProseText&)> apply;
    };
    // The changes add up on one text: the margins case still has the larger font. The later two
    // come after heights were already measured, so a remembered height that ignored the change
    // would differ from the label's.
    const std::vector<Case> cases{
        {"as made", [](ProseText&) {}},
        {"larger font",
         [](ProseText& t) {
             auto font = t.font();
             font.setPointSizeF(font.pointSizeF() * 1.6);
             t.setFont(font);
         }},
        {"margins", [](ProseText& t) { t.setContentsMargins(30, 4, 30, 4); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        test.apply(text);
        auto label = labelLike(text);
        for (int width : widths) {
            EXPECT_EQ(text.heightForWidth(width), label->heightForWidth(width)) << width;
            EXPECT_EQ(text.sizeHint().height(), text.heightForWidth(text.sizeHint().width())) << width;
        }
    }
    ProseText line(QStringLiteral("⚙ Bash: a command that runs on and on"), Qt::PlainText);
    line.setWordWrap(false);
    EXPECT_FALSE(line.hasHeightForWidth());
    EXPECT_EQ(line.sizeHint().height(), labelLike(line)->sizeHint().height());
}

// Drawn as the label draws the same text: colours from the palette and the foreground role, links in the
// link colour, a text shorter than its height centred.
TEST(ProseTextTest, DrawsTheSamePixelsAsALabel) {
    testApplication();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 150));
    struct Case {
        const char* name;
        QString text;
        Qt::TextFormat format;
        bool wrap;
        QPalette::ColorRole role;
        QSize size;
    };
    // The second case puts tags into plain text, which must be drawn as written, and uses another
    // role so that a fixed text colour would be noticed.
    const std::vector<Case> cases{
        {"rich prose with a link",
         prose(30) + "<a href=\"https://a.example\">link</a>",
         Qt::RichText,
         true,
         QPalette::WindowText,
         {260, 120}},
        {"plain line in the secondary colour",
         "⚙ Read: <b>not bold</b>",
         Qt::PlainText,
         false,
         QPalette::PlaceholderText,
         {140, 20}},
    };
    for (const auto& test : cases) {
        for (const auto& palette : {QPalette(), dark}) {
            SCOPED_TRACE(test.name);
            ProseText text(test.text, test.format);
            text.setWordWrap(test.wrap);
            text.setTextInteractionFlags(Qt::TextSelectableByMouse);
            text.setForegroundRole(test.role);
            text.setPalette(palette);
            text.setAutoFillBackground(true);
            text.resize(test.size);
            auto label = labelLike(text);
            label->setForegroundRole(test.role);
            label->setPalette(palette);
            label->setAutoFillBackground(true);
            label->resize(test.size);
            // grab renders the widget without showing it. The equality covers every pixel with no
            // tolerance, and two null images would compare equal, hence the check after it.
            auto drawn = text.grab().toImage();
            EXPECT_EQ(drawn, label->grab().toImage());
            EXPECT_FALSE(drawn.isNull());
        }
    }
}

// One text goes through a click, a drag, a copy and a loss of focus in turn; the link count must
// stay at the 1 from the first click through the later steps.
TEST(ProseTextTest, ADragSelectsAndCopiesWhileAClickOnALinkReportsIt) {
    testApplication();
    ProseText text(QStringLiteral("See <a href=\"https://docs.invalid/page\">the docs</a> for <b>more</b> "
                                  "words on the next line"),
                   Qt::RichText);
    text.setTextInteractionFlags(Qt::TextBrowserInteraction);
    text.resize(400, 60);
    text.show();
    QSignalSpy links(&text, &ProseText::linkActivated);

    auto link = onALink(text);
    ASSERT_GE(link.x(), 0);
    drag(text, link, link);
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links[0][0].toString(), "https://docs.invalid/page");
    EXPECT_TRUE(text.selectedText().isEmpty());

    // A drag that starts on the link selects instead.
    drag(text, link, {text.width() - 1, link.y()});
    EXPECT_EQ(links.count(), 1);
    EXPECT_FALSE(text.selectedText().isEmpty());
    // The drag ends at the right edge of the link's line, so this also needs the text to fit on a
    // single line at width 400.
    EXPECT_TRUE(text.selectedText().endsWith("next line")) << text.selectedText().toStdString();

    text.selectAll();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&text, &copy);
    auto* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "See the docs for more words on the next line");
    EXPECT_TRUE(data->html().contains("font-weight"));
    EXPECT_EQ(text.accessibleName(), data->text());

    // Focus going elsewhere takes the selection; the text's own menu does not.
    QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&text, &toMenu);
    EXPECT_FALSE(text.selectedText().isEmpty());
    QFocusEvent elsewhere(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&text, &elsewhere);
    EXPECT_TRUE(text.selectedText().isEmpty());

    // Without interaction nothing is selected and no link is followed.
    text.setTextInteractionFlags(Qt::NoTextInteraction);
    EXPECT_TRUE(text.selectedText().isEmpty());
    drag(text, link, link);
    drag(text, {0, link.y()}, {text.width() - 1, link.y()});
    EXPECT_EQ(links.count(), 1);
    EXPECT_TRUE(text.selectedText().isEmpty());
}

// Follows the menu through three states: before interaction is allowed, on the link with nothing
// selected, and off the link with everything selected.
TEST(ProseTextTest, TheContextMenuOffersCopyTheLinkAndSelectAll) {
    testApplication();
    ProseText text(QStringLiteral("<a href=\"https://docs.invalid/page\">the docs</a> and more"),
                   Qt::RichText);
    text.resize(300, 30);
    text.show();
    auto link = onALink(text);
    ASSERT_GE(link.x(), 0);

    // Sends the event and returns the menu it left behind as a child of the text, or null if the
    // event was not accepted. Older menus are deleted first so that findChild cannot return one; a
    // pointer from an earlier call is therefore invalid afterwards.
    auto menuAt = [&](QPoint at) -> QMenu* {
        for (auto* old : text.findChildren<QMenu*>())
            delete old;
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, text.mapToGlobal(at));
        QApplication::sendEvent(&text, &event);
        return event.isAccepted() ? text.findChild<QMenu*>() : nullptr;
    };
    // A text that offers nothing leaves the menu to its parent.
    EXPECT_EQ(menuAt(link), nullptr);

    text.setTextInteractionFlags(Qt::TextBrowserInteraction);
    auto* menu = menuAt(link);
    ASSERT_TRUE(menu);
    QStringList titles;
    for (auto* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    EXPECT_EQ(titles, (QStringList{"&Copy", "Copy &Link Location", "Select All"}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    menu->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://docs.invalid/page");
    menu->actions().back()->trigger();
    EXPECT_EQ(text.selectedText(), "the docs and more");

    // The point is near the right edge, off the link, so the link entry is missing; the selection
    // made through the former menu is still there and enables Copy.
    menu = menuAt({text.width() - 2, link.y()});
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 3); // copy, separator, select all
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
}
