/*
 * Compares WrappedTextLabel::heightForWidth with a plain QLabel that is built afresh for each
 * question and so has no earlier measurement to reuse. One label lives through a series of changes
 * and is asked for the same widths after each, so a height kept too long shows up as a mismatch.
 */
#include "CorvantaUI/RichText/WrappedTextLabel.h"
#include "CorvantaUITests/RichText/ProseSample.h"
#include "TestSupport/TestApplication.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::prose;
using corvanta::testing::testApplication;

namespace {

// The heights a plain label measures for the same text, font and margins.
int plainHeight(const WrappedTextLabel& label, int width) {
    QLabel plain;
    plain.setWordWrap(true);
    plain.setTextFormat(Qt::RichText);
    plain.setFont(label.font());
    plain.setContentsMargins(label.contentsMargins());
    plain.setIndent(label.indent());
    plain.setText(label.text());
    return plain.heightForWidth(width);
}

} // namespace

// A remembered height must never outlive what it was measured for.
TEST(WrappedTextLabelTest, RemembersHeightsOnlyForTheTextFontAndMarginsTheyWereMeasuredWith) {
    testApplication();
    WrappedTextLabel label;
    label.setTextFormat(Qt::RichText);
    label.setText(prose(60));
    // Widths repeat so that later questions can be answered from memory. The list also starts and
    // ends with 120, so the first question after a change repeats the last one before it, where a
    // stale height would show at once.
    const int widths[] = {120, 300, 120, 640, 300, 90, 120};

    struct Change {
        const char* name;
        std::function<void(WrappedTextLabel&)> apply;
    };
    // Changes add up on the one label: the margins are tested with the doubled font still set, and
    // the indent with both.
    const Change changes[] = {
        {"as made", [](WrappedTextLabel&) {}},
        {"longer text", [](WrappedTextLabel& l) { l.setText(prose(140)); }},
        {"shorter text", [](WrappedTextLabel& l) { l.setText(prose(5)); }},
        {"larger font",
         [](WrappedTextLabel& l) {
             auto font = l.font();
             font.setPointSizeF(font.pointSizeF() * 2);
             l.setFont(font);
         }},
        {"margins", [](WrappedTextLabel& l) { l.setContentsMargins(30, 4, 30, 4); }},
        {"indent", [](WrappedTextLabel& l) { l.setIndent(40); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(label);
        for (int width : widths)
            EXPECT_EQ(label.heightForWidth(width), plainHeight(label, width)) << "width " << width;
    }
}
