/*
 * Follows an owner's picture from a local HTTP server through a store with a disk cache to the
 * widget that shows it. The fixture supplies the server, a temporary folder and an online switch.
 * Stores made from it share the cache folder but not their memory of misses, so a second store
 * stands for a later launch. Answers arrive through the event loop, so the tests wait for the
 * store's state before they look at widgets or request counts.
 */
#include "CorvantaUI/Foundation/OwnerAvatar.h"
#include "CorvantaUI/Foundation/OwnerAvatarStore.h"
#include "CorvantaUITests/Support/LocalHttpServer.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QPainter>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::LocalHttpServer;
using corvanta::testing::processEventsUntil;
using corvanta::testing::TemporaryDirectory;

namespace {

QByteArray pngOf(QColor colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(16, 16, 32, 32, Qt::white);
    // Painting has to end before the image is read for encoding.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Members are built in the order written and destroyed in reverse, so their order matters: cache
// is computed from folder, which must exist by then.
struct AvatarFixture : ::testing::Test {
    QApplication& app = application(); // before the server, whose socket needs the application
    LocalHttpServer server;
    TemporaryDirectory folder;
    bool online = true;
    std::string cache = folder / "Corvanta/Avatars";

    // The lambda reads online through this at each call, so a test can flip the switch while a
    // store lives. The store must therefore not outlive the fixture.
    std::unique_ptr<OwnerAvatarStore> makeStore() {
        return std::make_unique<OwnerAvatarStore>(
            OwnerAvatarStore::Options{server.root(), cache, [this] { return online; }});
    }
};

} // namespace

TEST_F(AvatarFixture, TwoViewsOfOneOwnerMakeOneRequestAndShareThePicture) {
    server.answer("/octo-org.png?size=64", {200, pngOf(QColor(40, 120, 220))});
    auto store = makeStore();
    // Declared after store, so the row and the avatars it owns are destroyed first, while the
    // store they refer to still exists.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* first = new OwnerAvatar("octo-org", 14, *store, &row);
    auto* second = new OwnerAvatar("octo-org", 28, *store, &row);
    layout->addWidget(first);
    layout->addWidget(second);
    EXPECT_FALSE(first->showsImage());
    EXPECT_FALSE(second->showsImage());
    ASSERT_TRUE(processEventsUntil([&] { return !store->isInFlight("octo-org"); }));
    EXPECT_TRUE(first->showsImage());
    EXPECT_TRUE(second->showsImage());
    // Views of 14 and 28 both ask for the size=64 picture, so their different sizes do not split
    // the request.
    EXPECT_EQ(server.requests("/octo-org.png?size=64"), 1);
    EXPECT_EQ(server.totalRequests(), 1);
    // Cached on disk under the login with its hyphen percent-encoded.
    EXPECT_TRUE(std::filesystem::is_regular_file(cache + "/octo%2Dorg.png"));
    corvanta::testing::snapshot(row, "owner-avatars");

    // A later launch reads the file and asks nobody.
    auto later = makeStore();
    EXPECT_TRUE(later->image("octo-org").has_value());
    EXPECT_EQ(server.totalRequests(), 1);
}

TEST_F(AvatarFixture, ANotFoundAnswerLeavesThePlaceholderAndNoFile) {
    auto store = makeStore();
    OwnerAvatar avatar("ghost", 28, *store);
    EXPECT_FALSE(avatar.showsImage());
    ASSERT_TRUE(processEventsUntil([&] { return store->isMissing("ghost"); }));
    EXPECT_FALSE(avatar.showsImage());
    EXPECT_FALSE(std::filesystem::exists(cache + "/ghost.png"));
    EXPECT_EQ(server.requests("/ghost.png?size=64"), 1);
    corvanta::testing::snapshot(avatar, "owner-avatar-placeholder");
    // The miss is remembered for the run: three more questions leave the total at 1.
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(store->image("ghost").has_value());
    EXPECT_EQ(server.totalRequests(), 1);
}

TEST_F(AvatarFixture, ABodyThatIsNoPictureIsKeptOnDiskButShowsThePlaceholder) {
    server.answer("/odd.png?size=64", {200, "<html>not a picture</html>"});
    auto store = makeStore();
    store->image("odd");
    ASSERT_TRUE(processEventsUntil([&] { return store->isMissing("odd"); }));
    EXPECT_EQ(corvanta::testing::readFile(cache + "/odd.png"), "<html>not a picture</html>");
    // The next launch tries the file, fails, and asks again.
    auto later = makeStore();
    EXPECT_FALSE(later->image("odd").has_value());
    ASSERT_TRUE(processEventsUntil([&] { return later->isMissing("odd"); }));
    EXPECT_EQ(server.requests("/odd.png?size=64"), 2);
}

TEST_F(AvatarFixture, OfflineTheOwnerStaysAPlaceholderForTheRun) {
    server.answer("/octocat.png?size=64", {200, pngOf(Qt::darkGreen)});
    online = false;
    auto store = makeStore();
    EXPECT_FALSE(store->image("octocat").has_value());
    ASSERT_TRUE(processEventsUntil([&] { return store->isMissing("octocat"); }));
    // Coming back online does not clear the remembered miss. The same store still has no picture
    // and has sent nothing; a new store is needed to ask again.
    online = true;
    EXPECT_FALSE(store->image("octocat").has_value());
    EXPECT_EQ(server.totalRequests(), 0);

    auto restarted = makeStore();
    // This call only starts the request. The picture is there for the second call, once nothing is
    // in flight.
    restarted->image("octocat");
    ASSERT_TRUE(processEventsUntil([&] { return !restarted->isInFlight("octocat"); }));
    EXPECT_TRUE(restarted->image("octocat").has_value());
}

TEST_F(AvatarFixture, WithoutAnOwnerNothingIsRequested) {
    auto store = makeStore();
    OwnerAvatar avatar(std::nullopt, 14, *store);
    // Rendering the widget runs its painting without an owner as well, which must not start a
    // request either.
    avatar.grab();
    EXPECT_FALSE(avatar.showsImage());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST(OwnerAvatarStore, TheLoginIsOnePathSegmentOfTheAddress) {
    QUrl root("https://github.com/");
    EXPECT_EQ(OwnerAvatarStore::address(root, "octocat")->toString(),
              "https://github.com/octocat.png?size=64");
    // The slashes and the question mark are encoded, so a login can neither add path segments nor
    // begin the query early.
    EXPECT_EQ(OwnerAvatarStore::address(root, "a/../b?x")->toString(QUrl::FullyEncoded),
              "https://github.com/a%2F..%2Fb%3Fx.png?size=64");
    OwnerAvatarStore store({root, "/cache", [] { return true; }});
    EXPECT_EQ(store.file("my-org"), "/cache/my%2Dorg.png");
    // File names encode dots and hyphens too, so "../x" stays a single name inside the cache
    // folder.
    EXPECT_EQ(store.file("../x"), "/cache/%2E%2E%2Fx.png");
}
