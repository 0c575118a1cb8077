/*
 * Sends text that looks like markup through labels and tooltips and checks that it is displayed as
 * written and loads nothing it names. The checks take a label's text and format and work out what
 * Qt would display, so a plain-text label and an escaped rich text can both pass. For the loading,
 * the text names a pipe in a temporary folder, and the trap on it tells whether something opened
 * the pipe while the views and the tooltip were drawn.
 */
#include "CorvantaUI/Controls/BranchStackStrip.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "TestSupport/ReaderTrap.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::ReaderTrap;
using corvanta::testing::TemporaryDirectory;

namespace {

// What a text-showing label displays, read the way Qt reads it.
QString shown(const QString& text, Qt::TextFormat format) {
    // Under AutoText the content decides: the same format is read as markup for one text and as
    // plain for another.
    bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    // The document resolves tags and entities, so an escaped angle bracket comes back as the
    // bracket itself, while a real tag disappears from the result.
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// The label Qt's tooltip is drawn in, while one is shown.
QLabel* tipLabel() {
    // The label's class is private to Qt, so it is found by its class name among the top-level
    // widgets. One that exists but is hidden is passed over.
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel*>(widget);
    return nullptr;
}

// Whether some label of the view shows the text as written.
bool showsAsWritten(const QWidget& view, const QString& text) {
    // findChildren() leaves out the view itself, so a view that is a label is added by hand.
    auto labels = view.findChildren<QLabel*>();
    if (auto* self = qobject_cast<const QLabel*>(&view))
        labels.push_back(const_cast<QLabel*>(self));
    // Equal text alone proves little: a label may hold the exact string and still display it as
    // markup. The second condition covers that.
    for (auto* label : labels)
        if (label->text() == text && shown(label->text(), label->textFormat()) == text)
            return true;
    return false;
}

} // namespace

TEST(OutsideText, TooltipsShowEveryTextAsWritten) {
    application();
    // Besides tags, the list has an entity that must not be decoded, two spaces and a line break
    // that HTML would normally fold, and an empty text.
    const std::vector<QString> texts{
        "feature/login",
        "<b>not bold</b>",
        "fix <img src=\"x.png\"> now",
        "a &lt; b",
        "<p>two  spaces\nand a second line</p>",
        "Push the branch",
        "",
    };
    for (const auto& text : texts) {
        auto tip = OutsideText::toolTip(text);
        EXPECT_EQ(shown(tip, Qt::AutoText).toStdString(), text.toStdString());
        if (!Qt::mightBeRichText(text)) {
            EXPECT_EQ(tip, text) << "a text Qt shows as written is left as it is";
        }
    }
    // Quotes and the ampersand are escaped as well, each of them once: the ampersands of the new
    // entities are left alone.
    EXPECT_EQ(OutsideText::escaped("<a href=\"x\">&</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
}

// A planted `<img src>` naming a pipe that nobody writes: shown as text, the pipe is never opened.
TEST(OutsideText, AnImageTagNamingAPipeIsShownAsTextAndLoadsNothing) {
    application();
    TemporaryDirectory folder;
    ReaderTrap pipe(folder / "pipe");
    const QString text = QStringLiteral("<img src=\"%1\"> branch").arg(QString::fromStdString(pipe.path()));
    InMemoryUserDefaults defaults;

    struct Case {
        const char* name;
        // A std::function, because the lambdas capture the text and the defaults, which a plain
        // function pointer could not carry.
        std::function<QWidget*(QWidget*)> make;
    };
    const std::vector<Case> views{
        {"label", [&](QWidget* parent) { return OutsideText::label(text, parent); }},
        {"launch progress",
         [&](QWidget* parent) {
             return LaunchProgressView::narration(text, LaunchProgress::make(), parent);
         }},
        {"waiting", [&](QWidget* parent) { return LaunchProgressView::waiting(text, "the agent", parent); }},
        {"spinner", [&](QWidget* parent) { return LaunchProgressView::spinner(text, parent); }},
        {"branch stack base",
         [&](QWidget* parent) {
             return new BranchStackStrip(BranchStack{text.toStdString(), {"a", "b"}, "b", std::nullopt}, "b",
                                         nullptr, nullptr, defaults, parent);
         }},
    };
    for (const auto& view : views) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* made = view.make(&window);
        layout->addWidget(made);
        window.resize(600, 300);
        window.show();
        window.grab(); // lays out and draws everything
        EXPECT_TRUE(showsAsWritten(*made, text)) << view.name;
    }
    // Asked once after all the views, so a failure here does not tell which of them opened the
    // pipe.
    EXPECT_FALSE(pipe.wasOpened()) << "a label loaded the image its text names";

    QWidget window;
    auto* target = new QLabel(QStringLiteral("hover me"), &window);
    hoverHelp(target, text);
    // The description keeps the raw text, without the escaping that the tooltip needs.
    EXPECT_EQ(target->accessibleDescription(), text);
    window.show();
    QPoint at(2, 2);
    // Sent by hand, with the position in local and global coordinates, so the tip depends neither
    // on the real mouse nor on the hover delay.
    QHelpEvent hover(QEvent::ToolTip, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &hover);
    auto* tip = tipLabel();
    ASSERT_NE(tip, nullptr);
    // Drawing is the point at which an image would be needed, so the tip is drawn before the trap
    // is asked again.
    tip->grab();
    EXPECT_EQ(shown(tip->text(), tip->textFormat()).toStdString(), text.toStdString());
    QToolTip::hideText();
    EXPECT_FALSE(pipe.wasOpened()) << "the tooltip loaded the image its text names";
}
