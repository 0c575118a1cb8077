/*
 * Fetches the bytes of an image from disk or the web, decodes them and hands the result back on
 * the application's thread. A local file is read and decoded on the thread pool; a web image
 * arrives through one shared network manager and only its decoding goes to the pool. Success and
 * failure both end in a queued delivery, so the callback runs after the loading call has returned.
 * The web path has to start on the application's thread, where the manager lives.
 */
#include "CorvantaUI/RichText/ImageLoader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::ImageLoader {

namespace {

// Checks `context` when the queued call runs, not when it is posted, so a view destroyed in
// between gets no callback.
void deliver(QPointer<QObject> context, std::function<void(QImage)> done, QImage image) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, done = std::move(done), image = std::move(image)] {
            if (context)
                done(image);
        },
        Qt::QueuedConnection);
}

QNetworkAccessManager& network() {
    static auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

} // namespace

QByteArray readRegularFile(const QString& path) {
    auto name = path.toLocal8Bit();
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray data;
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maximumBytes) {
        data.resize(static_cast<qsizetype>(info.st_size));
        qsizetype filled = 0;
        // A read may return fewer bytes than asked for, so it repeats until the size found above
        // is filled. A file that grows meanwhile is still cut at that size, and one that shrinks
        // ends the loop early, with the unfilled tail truncated below.
        while (filled < data.size()) {
            auto count = ::read(fd, data.data() + filled, static_cast<size_t>(data.size() - filled));
            if (count <= 0)
                break;
            filled += count;
        }
        data.truncate(filled);
    }
    ::close(fd);
    return data;
}

bool isGitHubAttachment(const QUrl& url) {
    if (!url.isValid() || url.scheme() != "https" || !url.userInfo().isEmpty() || url.port(443) != 443)
        return false;
    auto host = url.host();
    if (host == "user-images.githubusercontent.com" || host == "private-user-images.githubusercontent.com")
        return true;
    // On GitHub's own host only the uploads' folder; its other pages are anybody's repositories.
    auto path = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
    // The path was normalised first, so "/user-attachments/assets/../../a/b" is compared as "/a/b"
    // and refused. The size test refuses the bare folder.
    return host == "github.com" && path.startsWith("/user-attachments/assets/") &&
           path.size() > QStringLiteral("/user-attachments/assets/").size();
}

bool followsRedirect(const QUrl& requested, const QUrl& target) {
    if (isGitHubAttachment(target))
        return true;
    return target.isValid() && target.userInfo().isEmpty() && target.scheme() == requested.scheme() &&
           target.host() == requested.host() && target.port() == requested.port();
}

void load(const QUrl& url, QObject* context, std::function<void(QImage)> done) {
    QPointer<QObject> guard(context);
    if (url.isLocalFile()) {
        auto path = url.toLocalFile();
        QThreadPool::globalInstance()->start([guard, done = std::move(done), path]() mutable {
            auto data = readRegularFile(path);
            deliver(guard, std::move(done), data.isEmpty() ? QImage() : QImage::fromData(data));
        });
        return;
    }
    if (url.scheme() != "http" && url.scheme() != "https") {
        deliver(guard, std::move(done), QImage());
        return;
    }
    QNetworkRequest request(url);
    // Qt counts this as time without any bytes transferred, not as the length of the whole load.
    request.setTransferTimeout(timeoutMilliseconds);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    auto* reply = network().get(request);
    // Under this policy Qt waits for redirectAllowed before it goes on. Each hop is compared with
    // the address first requested, so a chain cannot drift from host to host.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, url](const QUrl& target) {
        if (followsRedirect(url, url.resolved(target)))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 while the server states no length, so the received count is needed too.
        if (received > maximumBytes || total > maximumBytes)
            reply->abort();
    });
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, guard, done = std::move(done)]() mutable {
            reply->deleteLater();
            // An abort also finishes the reply, with an error, so refused redirects and oversized
            // images end here as a null image.
            if (reply->error() != QNetworkReply::NoError) {
                deliver(guard, std::move(done), QImage());
                return;
            }
            auto data = reply->readAll();
            QThreadPool::globalInstance()->start([guard, done = std::move(done), data]() mutable {
                deliver(guard, std::move(done),
                        data.size() > maximumBytes ? QImage() : QImage::fromData(data));
            });
        });
}

} // namespace corvanta::ImageLoader
