/*
 * Tests of images in rendered Markdown: when one is fetched, what stands in its place until then,
 * and which addresses a load may reach. Views are built from literal text and their images found
 * by alt text, while local HTTP servers hand out generated PNGs and count requests, so a test can
 * prove that something was not fetched. Loading is asynchronous: a click or a load is followed by
 * a wait that runs the event loop, and states and counts are read after it.
 */
#include "CorvantaUI/RichText/ImageLoader.h"
#include "CorvantaUI/RichText/MarkdownImage.h"
#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUITests/Support/LocalHttpServer.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::LocalHttpServer;
using corvanta::testing::processEventsUntil;
using corvanta::testing::TemporaryDirectory;

namespace {

QImage picture(QColor colour) {
    QImage image(120, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray pngOf(QColor colour) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture(colour).save(&buffer, "PNG");
    return bytes;
}

// Returns null when no MarkdownImage carries the alt text, which a test uses to show that none was
// made. The first match wins, so alt texts within a view must differ.
MarkdownImage* imageNamed(const QWidget& view, const QString& alt) {
    for (auto* image : view.findChildren<MarkdownImage*>())
        if (image->label()->accessibleName() == alt)
            return image;
    return nullptr;
}

QLabel* labelNamed(const QWidget& view, const QString& alt) {
    for (auto* label : view.findChildren<QLabel*>())
        if (label->accessibleName() == alt)
            return label;
    return nullptr;
}

} // namespace

// A pull request's or an agent's Markdown fetches nothing by itself: a web image shows its address on
// a button and is requested only on the click, and an absolute path reads no file.
TEST(MarkdownImage, OutsideImagesLoadOnlyOnTheClickAndNeverFromAFile) {
    application();
    LocalHttpServer server;
    server.answer("/p.gif", {200, pngOf(QColor(200, 60, 60))});
    server.answer("/q.png?a=1&b=2", {200, pngOf(QColor(60, 140, 90))});
    TemporaryDirectory folder;
    // The file really exists and is a valid picture, so its absence from the view cannot be put
    // down to a failed read.
    ASSERT_TRUE(picture(QColor(70, 130, 180)).save(QString::fromStdString(folder / "secret.png")));
    const QString tracker = server.root().toString() + "p.gif";
    const QString wanted = server.root().toString() + "q.png?a=1&b=2";
    const std::string text = "Thanks!\n\n![tracker](" + tracker.toStdString() + ")\n\n![wanted](" +
                             wanted.toStdString() + ")\n\n![secret](" + (folder / "secret.png") + ")\n";

    MarkdownText view(text);
    view.resize(520, 10);
    view.resize(520, view.sizeHint().height());
    view.show();
    auto* trackerImage = imageNamed(view, "tracker");
    auto* wantedImage = imageNamed(view, "wanted");
    ASSERT_NE(trackerImage, nullptr);
    ASSERT_NE(wantedImage, nullptr);
    EXPECT_EQ(imageNamed(view, "secret"), nullptr) << "a file of outside text is not even tried";
    for (auto* image : {trackerImage, wantedImage}) {
        EXPECT_EQ(image->state(), MarkdownImage::State::asking);
        ASSERT_NE(image->loadButton(), nullptr);
        EXPECT_TRUE(image->loadButton()->isVisible());
    }
    // Compared as it stands because this address holds no ampersand; the other one's "a=1&b=2"
    // must appear in the button text as "a=1&&b=2".
    EXPECT_EQ(trackerImage->loadButton()->text(), "Load image from " + tracker);
    // The button shows its "&" as written, not as a shortcut mark.
    EXPECT_EQ(wantedImage->loadButton()->text(), "Load image from " + QString(wanted).replace("&", "&&"));
    auto path = QString(CORVANTA_TEST_BINARY_DIR) + "/MarkdownImageAsking.png";
    EXPECT_TRUE(view.grab().save(path));

    // The click loads its image; by the time it is shown, the other image has made no request.
    wantedImage->loadButton()->click();
    // Waits for the end of loading rather than for success, so a failed load shows up in the next
    // line instead of as a timeout. The click must have set loading by now, or the wait would end
    // at once.
    ASSERT_TRUE(processEventsUntil([&] { return wantedImage->state() != MarkdownImage::State::loading; }));
    EXPECT_EQ(wantedImage->state(), MarkdownImage::State::shown);
    EXPECT_FALSE(wantedImage->label()->pixmap().isNull());
    EXPECT_FALSE(wantedImage->loadButton()->isVisible());
    EXPECT_EQ(server.requests("/q.png?a=1&b=2"), 1);
    EXPECT_EQ(server.requests("/p.gif"), 0);
    EXPECT_EQ(server.totalRequests(), 1);
    auto* secret = labelNamed(view, "secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_TRUE(secret->pixmap().isNull());
    EXPECT_TRUE(secret->text().contains("secret"));
    view.resize(520, view.sizeHint().height());
    EXPECT_TRUE(view.grab().save(QString(CORVANTA_TEST_BINARY_DIR) + "/MarkdownImageClicked.png"));

    // The same file is shown for a Markdown file of the user's, whose folder is given.
    MarkdownText file("![secret](" + (folder / "secret.png") + ")", folder.string());
    auto* shownFromFile = imageNamed(file, "secret");
    ASSERT_NE(shownFromFile, nullptr);
    // Nothing is clicked here: given a folder, the image loads by itself and has no button at all.
    ASSERT_TRUE(processEventsUntil([&] { return shownFromFile->state() != MarkdownImage::State::loading; }));
    EXPECT_EQ(shownFromFile->state(), MarkdownImage::State::shown);
    EXPECT_EQ(shownFromFile->loadButton(), nullptr);
}

// An image that fails on the click keeps its alt text and offers the button again.
TEST(MarkdownImage, AClickedImageThatFailsCanBeTriedAgain) {
    application();
    LocalHttpServer server;
    // No answer is registered for this path yet, which makes the first load fail.
    const QString gone = server.root().toString() + "gone.png";
    MarkdownText view("![chart](" + gone.toStdString() + ")");
    auto* image = imageNamed(view, "chart");
    ASSERT_NE(image, nullptr);
    image->loadButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return image->state() == MarkdownImage::State::failed; }));
    EXPECT_TRUE(image->label()->pixmap().isNull());
    EXPECT_TRUE(image->label()->text().contains("chart"));
    EXPECT_TRUE(image->loadButton()->isEnabled());
    EXPECT_TRUE(image->loadButton()->text().contains(gone));

    // Registering the answer now makes the same address succeed on the second click.
    server.answer("/gone.png", {200, pngOf(QColor(90, 90, 200))});
    image->loadButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return image->state() == MarkdownImage::State::shown; }));
    // One request for each click: the failure was neither retried unasked nor remembered in place
    // of a new request.
    EXPECT_EQ(server.requests("/gone.png"), 2);
}

// Checks the address rule alone, with no event loop or network. The accepted rows use https, a
// listed host with no user name or port, and for github.com a name after
// /user-attachments/assets/. Host case does not matter, since QUrl lowercases it. The row with
// assets/../../acme would resolve to /acme/rocket/raw/main/p.png and is refused.
TEST(MarkdownImage, OnlyGitHubsAttachmentAddressesLoadUnasked) {
    struct Case {
        const char* address;
        bool loads;
    };
    const Case cases[] = {
        {"https://github.com/user-attachments/assets/0b6c1a52-5d7e-4c4b-9c55-2c7b1d2f7a11", true},
        {"https://GitHub.com/user-attachments/assets/0b6c1a52", true},
        {"https://private-user-images.githubusercontent.com/1234/5678-abc.png?jwt=eyJ", true},
        {"https://user-images.githubusercontent.com/1234/5678-abc.png", true},
        {"http://user-images.githubusercontent.com/1234/5678-abc.png", false},
        {"https://user-images.githubusercontent.com:8443/1234/5678-abc.png", false},
        {"https://someone@user-images.githubusercontent.com/1234/5678-abc.png", false},
        {"https://github.com/user-attachments/assets/", false},
        {"https://github.com/user-attachments/assets/../../acme/rocket/raw/main/p.png", false},
        {"https://github.com/user-attachments/files/1234/notes.zip", false},
        {"https://github.com/acme/rocket/raw/main/p.png", false},
        {"https://github.com@tracker.example/user-attachments/assets/0b6c1a52", false},
        {"https://user-images.githubusercontent.com.tracker.example/p.gif", false},
        {"https://tracker.example/user-images.githubusercontent.com/p.gif", false},
        {"https://camo.githubusercontent.com/4f1e/68747470", false},
        {"https://raw.githubusercontent.com/acme/rocket/main/p.png", false},
        {"http://10.0.0.1/p.gif", false},
        {"file:///home/u/p.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageLoader::isGitHubAttachment(QUrl(c.address)), c.loads) << c.address;
}

// A clicked image's host cannot pass the load on to another host (one inside the user's network, say)
// with a redirect; within its own origin, or to GitHub's attachments, it can.
TEST(MarkdownImage, RedirectsStayWithTheOrigin) {
    application();
    LocalHttpServer server;
    // A second server running at the same time has a root of its own, so a redirect to it leaves
    // the first one's origin.
    LocalHttpServer elsewhere;
    elsewhere.answer("/x.png", {200, pngOf(QColor(10, 10, 10))});
    server.answer("/away.png", {302, {}, "Location: " + elsewhere.root().toEncoded() + "x.png\r\n"});
    // A Location without a host resolves against the requested address and so stays within the
    // origin.
    server.answer("/here.png", {302, {}, "Location: /real.png\r\n"});
    server.answer("/real.png", {200, pngOf(QColor(200, 200, 10))});
    auto loaded = [&](const QString& path) {
        QObject context;
        // The optional tells an answer still awaited from a null image, which is how a refused
        // redirect is reported.
        std::optional<QImage> answer;
        // The callback writes into this call's locals, so the wait below must come before the
        // return.
        ImageLoader::load(QUrl(server.root().toString() + path), &context,
                          [&](QImage image) { answer = std::move(image); });
        EXPECT_TRUE(processEventsUntil([&] { return answer.has_value(); })) << path.toStdString();
        return answer.value_or(QImage());
    };
    EXPECT_TRUE(loaded("away.png").isNull());
    // The first request was made, so the null image comes from the redirect; the other server's
    // zero shows that it was turned down before being followed.
    EXPECT_EQ(server.requests("/away.png"), 1);
    EXPECT_EQ(elsewhere.totalRequests(), 0);
    EXPECT_FALSE(loaded("here.png").isNull());
    EXPECT_EQ(server.requests("/real.png"), 1);

    EXPECT_TRUE(
        ImageLoader::followsRedirect(QUrl("https://github.com/user-attachments/assets/0b6c1a52"),
                                     QUrl("https://private-user-images.githubusercontent.com/1/2.png")));
    // The host is the same, but going from https to http changes the origin.
    EXPECT_FALSE(
        ImageLoader::followsRedirect(QUrl("https://a.example/p.png"), QUrl("http://a.example/p.png")));
}
