/*
 * Looks up owners' pictures in memory, then on disk, then over the network. A miss returns nothing
 * at once and starts a coroutine that downloads the picture, writes the cache file, records the
 * result and emits changed, after which callers ask again. The in-flight and missing sets keep
 * repeated lookups, such as one per paint, from starting repeated requests. Only the file writing
 * leaves the main thread.
 */
#include "CorvantaUI/Foundation/OwnerAvatarStore.h"

#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaUI/Kit/BackgroundCall.h"

#include <QCoroSignal>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <fmt/format.h>
#include <sys/stat.h>

namespace corvanta {

namespace {

void makeFolders(const std::string& path) {
    // The search starts at 1 to skip the leading slash. For "/a/b" the passes create "/a" and
    // then, when no slash is left, the whole path. The result of mkdir is ignored, so folders that
    // already exist do not stop the loop.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0700);
        if (at == std::string::npos)
            break;
    }
}

} // namespace

OwnerAvatarStore& OwnerAvatarStore::shared() {
    // Allocated once and never deleted, so widgets that hold the reference stay valid until the
    // process ends.
    static auto* store = new OwnerAvatarStore(standardOptions());
    return *store;
}

OwnerAvatarStore::Options OwnerAvatarStore::standardOptions() {
    return Options{QUrl(QStringLiteral("https://github.com/")),
                   fileio::parentOf(WorkspacePaths::current().metadataFile) + "/Avatars",
                   [] { return NetworkMonitor::shared().isOnline(); }};
}

OwnerAvatarStore::OwnerAvatarStore(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_() {}

std::string OwnerAvatarStore::file(const std::string& owner) const {
    std::string name;
    for (unsigned char c : owner) {
        // Encoding every other byte, including "/", "." and "%" itself, keeps the name a single
        // path component and gives different owners different names: "a-b" becomes "a%2Db".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += static_cast<char>(c);
        else
            name += fmt::format("%{:02X}", c);
    }
    return options_.directory + "/" + name + ".png";
}

std::optional<QUrl> OwnerAvatarStore::address(const QUrl& endpoint, const std::string& owner) {
    auto root = endpoint.toString(QUrl::FullyEncoded);
    // Without the slash the owner would be joined to the last part of the endpoint.
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    auto segment = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(owner)));
    QUrl url(root + segment + QStringLiteral(".png?size=64"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QImage> OwnerAvatarStore::image(const std::string& owner) {
    if (auto it = images_.find(owner); it != images_.end())
        return it->second;
    if (missing_.count(owner))
        return std::nullopt;
    // A file that is absent or does not decode falls through to a download, which writes the same
    // path again.
    if (auto data = fileio::read(file(owner))) {
        QImage picture;
        if (picture.loadFromData(reinterpret_cast<const uchar*>(data->data()),
                                 static_cast<int>(data->size()))) {
            images_[owner] = picture;
            return picture;
        }
    }
    fetch(owner);
    return std::nullopt;
}

// The owner is taken by value because the coroutine outlives the caller's string.
QCoro::Task<> OwnerAvatarStore::fetch(std::string owner) {
    if (inFlight_.count(owner))
        co_return;
    auto url = address(options_.endpoint, owner);
    // An owner without a valid address is neither in flight nor missing, and no signal is sent for
    // it.
    if (!url)
        co_return;
    // Marked before the download starts, so a lookup made while it runs finds the mark and starts
    // no second one.
    inFlight_.insert(owner);
    QPointer<OwnerAvatarStore> self(this);
    // Awaited tasks are named: g++ 12 may destroy a temporary of a co_await expression twice.
    auto downloading = download(*url, file(owner));
    auto data = co_await downloading;
    // The store may have been destroyed during the wait; no member may be touched before this
    // check.
    if (!self)
        co_return;
    inFlight_.erase(owner);
    QImage picture;
    if (data && picture.loadFromData(*data))
        images_[owner] = picture;
    else
        missing_.insert(owner);
    // Emitted last, so a slot that calls image() already sees the picture or the missing mark.
    emit changed(QString::fromStdString(owner));
}

QCoro::Task<std::optional<QByteArray>> OwnerAvatarStore::download(QUrl address, std::string path) {
    if (options_.isOnline && !options_.isOnline())
        co_return std::nullopt;
    QPointer<QNetworkReply> reply = network_.get(QNetworkRequest(address));
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await finished;
    }
    // Replies belong to the network manager and go with it, so the pointer can be null after the
    // wait.
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();
    auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() != 200)
        co_return std::nullopt;
    auto body = reply->readAll();
    // The worker gets copies of the folder, path and bytes, and so never reads the store from
    // another thread.
    auto folder = options_.directory;
    auto writing = offMainThread([folder, path, bytes = body.toStdString()] {
        makeFolders(folder);
        fileio::writeAtomically(path, bytes, 0600, false);
    });
    // Waiting here means the write has been attempted before fetch announces the picture.
    co_await writing;
    co_return body;
}

} // namespace corvanta
