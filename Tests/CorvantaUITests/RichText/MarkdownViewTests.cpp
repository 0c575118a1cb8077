/*
 * Tests of a whole Markdown view, judged from outside: through the labels and arrow buttons found
 * among its children, and through the colours of a rendered window. A view is built from literal
 * text, with a folder when relative images are to be found. Images arrive later, so those tests
 * run the event loop until a label changes or a callback answers; palette changes are likewise
 * given a turn of the loop before the snapshot. Views with equal text share one entry in a cache
 * common to the process.
 */
#include "CorvantaUI/RichText/ImageLoader.h"
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "TestSupport/Fifo.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/TestApplication.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;

namespace {

// Runs events until the condition holds or a generous limit passes.
bool waitFor(const std::function<bool()>& condition) {
    return corvanta::testing::runEventsUntil(condition, 10'000);
}

} // namespace

// Puts many constructs into one document and searches the joined rich text of its labels for what
// they became, so the test does not depend on which label holds which part.
TEST(MarkdownView, RendersAReadmeWithTableCodeDisclosureAndImage) {
    corvanta::testing::testApplication();
    TemporaryDirectory directory;
    QImage chart(160, 60, QImage::Format_RGB32);
    chart.fill(QColor(70, 130, 180));
    ASSERT_TRUE(chart.save(QString::fromStdString(directory / "chart.png")));
    std::string readme =
        "---\ntitle: Corvanta\n---\n"
        "# Corvanta\n\nA workbench for **agents**, with `code` and a [link](https://example.invalid).\n\n"
        "> [!TIP]\n> Run `make test` first.\n\n"
        "| Command | What it does |\n|---|---|\n| `make run` | builds and starts |\n"
        "| `make test` | runs ~~some~~ every test |\n\n"
        "```py\ndef greet(name):\n\n    return \"hi \" + name  # 42\n```\n\n"
        "<details><summary>More <b>details</b></summary>\n\nHidden *text*.\n\n</details>\n\n"
        "- [x] done\n- [ ] todo\n\n![chart](chart.png)\n";
    MarkdownText view(readme, directory.string());
    view.resize(640, 10);
    view.resize(640, view.sizeHint().height());
    view.show();

    auto labels = view.findChildren<QLabel*>();
    QLabel* image = nullptr;
    for (auto* label : labels)
        if (label->accessibleName() == "chart")
            image = label;
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(waitFor([&] { return !image->pixmap().isNull(); }));

    auto arrows = view.findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 1);
    arrows[0]->click();
    QCoreApplication::processEvents();
    // Opening the disclosure changes the height; activating the layout makes it take effect before
    // the new hint is asked.
    view.layout()->activate();
    view.resize(640, view.sizeHint().height() + 8);
    QCoreApplication::processEvents();

    QStringList texts;
    for (auto* label : view.findChildren<QLabel*>())
        texts << label->text();
    auto all = texts.join("\n");
    EXPECT_TRUE(all.contains("<b>Tip</b>"));
    EXPECT_TRUE(all.contains("\u2611 done"));
    EXPECT_TRUE(all.contains("Hidden <i>text</i>."));
    EXPECT_TRUE(all.contains("More <b>details</b>"));
    // The fenced block is highlighted with the Python grammar.
    EXPECT_TRUE(all.contains(">def</span>"));

    auto path = QString(CORVANTA_TEST_BINARY_DIR) + "/MarkdownView.png";
    EXPECT_TRUE(view.grab().save(path));
}

// Relative names are joined to the folder, "out/chart.png" and "/repo" giving /repo/out/chart.png;
// without a folder they have no address. Absolute paths and web addresses need no folder.
TEST(MarkdownView, ImageAddresses) {
    EXPECT_EQ(MarkdownText::imageURL("out/chart.png", std::string("/repo")),
              QUrl::fromLocalFile("/repo/out/chart.png"));
    EXPECT_EQ(MarkdownText::imageURL("out/chart.png", std::nullopt), std::nullopt);
    EXPECT_EQ(MarkdownText::imageURL("/tmp/x.png", std::nullopt), QUrl::fromLocalFile("/tmp/x.png"));
    EXPECT_EQ(MarkdownText::imageURL("https://a.b/c.png", std::nullopt), QUrl("https://a.b/c.png"));
    // With a folder, even a file: address is taken as a relative name, so it stays below the
    // folder instead of reaching /etc.
    EXPECT_EQ(MarkdownText::imageURL("file:///etc/x.png", std::string("/repo")),
              QUrl::fromLocalFile("/repo/file:///etc/x.png"));
}

// An empty array is the answer for a device, a pipe, an oversized file and a missing one alike.
// The small text file shows that reading does work and that the content need not be an image.
TEST(MarkdownView, ImageLoaderReadsOnlyRegularFilesUnderTheCap) {
    corvanta::testing::testApplication();
    TemporaryDirectory directory;
    // Opening a pipe that has no writer for a plain blocking read would hang, so a reader that
    // merely opened it would stall the test.
    corvanta::testing::Fifo fifo(directory / "pipe");
    auto huge = directory / "huge.png";
    { std::ofstream(huge).put('x'); }
    // One byte over the cap. resize_file needs an existing file, hence the single byte written
    // first, and the inner block closes the stream before the size changes.
    std::filesystem::resize_file(huge, ImageLoader::maximumBytes + 1);
    corvanta::testing::writeFile(directory / "small.txt", "abc");
    EXPECT_TRUE(ImageLoader::readRegularFile("/dev/zero").isEmpty());
    EXPECT_TRUE(ImageLoader::readRegularFile(QString::fromStdString(fifo.path())).isEmpty());
    EXPECT_TRUE(ImageLoader::readRegularFile(QString::fromStdString(huge)).isEmpty());
    EXPECT_TRUE(ImageLoader::readRegularFile(QString::fromStdString(directory / "missing")).isEmpty());
    EXPECT_EQ(ImageLoader::readRegularFile(QString::fromStdString(directory / "small.txt")), "abc");

    // A Markdown image naming /dev/zero shows its alt text and the loader answers without hanging.
    MarkdownText view("![zero](/dev/zero)");
    auto labels = view.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    bool answered = false;
    // Starts as a real image, so that isNull below proves the callback delivered a null one.
    QImage result(1, 1, QImage::Format_RGB32);
    ImageLoader::load(QUrl::fromLocalFile("/dev/zero"), &view, [&](QImage image) {
        answered = true;
        result = image;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(result.isNull());
    EXPECT_TRUE(labels[0]->pixmap().isNull());
    EXPECT_TRUE(labels[0]->text().contains("zero"));
}

TEST(MarkdownView, SameTextIsParsedOnce) {
    corvanta::testing::testApplication();
    // The address of the local makes the text unlike that of other tests; a text already cached
    // would add no entry and fail the count.
    std::string text = "Shown in two places: " + std::to_string(reinterpret_cast<std::uintptr_t>(&text));
    // The cache outlives a single test, so its growth is compared: two equal views must give
    // before + 1, not before + 2.
    auto before = MarkdownText::chunkCache().count();
    MarkdownText first(text);
    MarkdownText second(text);
    EXPECT_EQ(MarkdownText::chunkCache().count(), before + 1);
}

// Uses two disclosures, one holding a quote and one a code block, to show that the second arrow
// opens the second content alone and that links inside nested views come out of the outer one.
TEST(MarkdownView, DisclosuresStartClosedInOrderAndLinksGoToTheHost) {
    corvanta::testing::testApplication();
    MarkdownText view("Before [one](https://one.invalid)\n\n<details><summary>First</summary>\n\n"
                      "> quoted [two](https://two.invalid)\n\n</details>\n\nBetween\n\n"
                      "<details><summary>Second</summary>\n\n```js\nreturn 1\n```\n\n</details>");
    auto arrows = view.findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    auto nested = view.findChildren<MarkdownText*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(nested.size(), 2);
    // The view itself is never shown, so isVisible would be false even for open content; isHidden
    // asks for the content's own state.
    for (auto* content : nested)
        EXPECT_TRUE(content->isHidden());
    arrows[1]->click();
    EXPECT_FALSE(nested[1]->isHidden());
    EXPECT_TRUE(nested[0]->isHidden());
    // "js" has no language: the code shows uncoloured.
    QString code;
    for (auto* label : nested[1]->findChildren<QLabel*>())
        code += label->text();
    EXPECT_TRUE(code.contains("return 1"));
    EXPECT_FALSE(code.contains("color:"));

    QSignalSpy links(&view, &MarkdownText::linkActivated);
    QLabel* quoted = nullptr;
    QLabel* before = nullptr;
    for (auto* label : view.findChildren<QLabel*>()) {
        if (label->text().contains("two.invalid"))
            quoted = label;
        if (label->text().contains("one.invalid"))
            before = label;
    }
    ASSERT_TRUE(quoted && before);
    // Emitting the label's signal stands in for a click, which the quote in its closed disclosure
    // could not receive.
    emit before->linkActivated("https://one.invalid");
    emit quoted->linkActivated("https://two.invalid");
    ASSERT_EQ(links.count(), 2);
    EXPECT_EQ(links[0][0].toUrl(), QUrl("https://one.invalid"));
    EXPECT_EQ(links[1][0].toUrl(), QUrl("https://two.invalid"));
}

// Links take the link colour of the palette in force when drawn, not the application's of the moment the
// text was read: a view in a window with a palette of its own, and that window's palette changed later.
// Both kinds of prose, with links in a paragraph, a quote and a table cell.
TEST(MarkdownView, LinksTakeTheLinkColourOfThePaletteInForce) {
    corvanta::testing::testApplication();
    using corvanta::testing::pixelsLike;
    const QColor applicationLink = QApplication::palette().color(QPalette::Link);
    const QColor orange(230, 120, 20);
    // Orange must be far from the application's link colour, or finding it later would not tell
    // the two apart.
    ASSERT_GT(corvanta::testing::colourDistance(applicationLink, orange), 60);
    const std::string text = "See [the guide](https://b.invalid) first.\n\n"
                             "> Quoted <https://c.invalid>\n\n"
                             "| Where |\n|---|\n| [cell](https://d.invalid) |\n";
    for (auto prose : {MarkdownText::Prose::labels, MarkdownText::Prose::light}) {
        const bool labels = prose == MarkdownText::Prose::labels;
        SCOPED_TRACE(labels ? "labels" : "light prose");
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = corvanta::testing::darkPalette();
        window.setPalette(palette);
        auto* layout = new ::QVBoxLayout(&window);
        layout->addWidget(new MarkdownText(text, std::nullopt, nullptr, prose));
        window.resize(420, 260);
        window.show();
        QCoreApplication::processEvents();

        auto dark =
            corvanta::testing::snapshot(window, labels ? "MarkdownLinksDark" : "MarkdownLinksDarkLight");
        const QColor darkLink = palette.color(QPalette::Link);
        // Every link is underlined in its colour: three links, each a run of full-colour pixels.
        EXPECT_GT(pixelsLike(dark, window.rect(), darkLink, 8), 3 * 20);
        EXPECT_EQ(pixelsLike(dark, window.rect(), applicationLink, 8), 0);

        // Only the link role changes and the view is not rebuilt, so a colour fixed when the text
        // was read would remain visible here.
        palette.setColor(QPalette::Link, orange);
        window.setPalette(palette);
        QCoreApplication::processEvents();
        auto changed = corvanta::testing::snapshot(window, labels ? "MarkdownLinksChanged"
                                                                  : "MarkdownLinksChangedLight");
        EXPECT_GT(pixelsLike(changed, window.rect(), orange, 8), 3 * 20);
        EXPECT_EQ(pixelsLike(changed, window.rect(), darkLink, 8), 0);
    }
}

// A code block in a dark window draws its text in the window's text colour on a faint panel of the
// window's mid colour, and follows the window back to light.
TEST(MarkdownView, ACodeBlockTakesTheColoursOfItsWindow) {
    corvanta::testing::testApplication();
    using namespace corvanta::testing;
    QWidget window;
    window.setAutoFillBackground(true);
    auto* layout = new ::QVBoxLayout(&window);
    auto* view = new MarkdownText("```\nlet total = items.count\n```\n");
    layout->addWidget(view);
    window.resize(360, 120);
    window.show();
    auto code = view->findChildren<QLabel*>();
    ASSERT_EQ(code.size(), 1);
    // Dark comes first, so the second turn checks a change back on the same view and not just its
    // initial look.
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window.setPalette(dark ? darkPalette() : QPalette());
        QCoreApplication::processEvents();
        auto picture = snapshot(window, dark ? "MarkdownCodeDark" : "MarkdownCodeLight");
        // Read back from the window, because a default QPalette sets no roles of its own and the
        // window resolves them.
        const QPalette palette = window.palette();
        auto area = areaIn(*code[0], window).adjusted(2, 2, -2, -2);
        // Text covers less of the block than its background does, so the commonest colour is the
        // panel's.
        auto panel = commonColour(picture, area);
        EXPECT_LE(colourDistance(
                      panel, blended(palette.color(QPalette::Mid), 0.25, palette.color(QPalette::Window))),
                  3)
            << panel.name().toStdString();
        auto ink = strongestInk(picture, area, panel);
        // The tolerance is wider than the panel's 3 because antialiased strokes may not reach the
        // full text colour.
        EXPECT_LE(colourDistance(ink, palette.color(QPalette::WindowText)), 40) << ink.name().toStdString();
    }
}
