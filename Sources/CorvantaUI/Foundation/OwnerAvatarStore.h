#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace corvanta {

// The GitHub owners' avatars: each downloaded once, kept as a PNG file under the application's data
// folder and in memory. An owner whose download fails is not tried again while the process runs.
// Main thread only.
class OwnerAvatarStore : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl endpoint;         // the avatar host's root; the owner and ".png?size=64" are appended
        std::string directory; // the disk cache
        std::function<bool()> isOnline;
    };

    // Over GitHub's web host, the "Avatars" folder beside the state document and the network monitor.
    static OwnerAvatarStore& shared();
    static Options standardOptions();

    explicit OwnerAvatarStore(Options options, QObject* parent = nullptr);

    // The owner's picture when it is in memory or on disk; otherwise none, and a download starts
    // unless one runs or the owner is marked missing.
    std::optional<QImage> image(const std::string& owner);

    // The owner's cache file: the login with everything but ASCII letters and digits percent-encoded, ".png".
    std::string file(const std::string& owner) const;
    // The download address, the login percent-encoded as one path segment.
    static std::optional<QUrl> address(const QUrl& endpoint, const std::string& owner);

    bool isMissing(const std::string& owner) const { return missing_.count(owner) > 0; }
    bool isInFlight(const std::string& owner) const { return inFlight_.count(owner) > 0; }

signals:
    // The owner's picture arrived or the owner was marked missing.
    void changed(const QString& owner);

private:
    QCoro::Task<> fetch(std::string owner);
    QCoro::Task<std::optional<QByteArray>> download(QUrl address, std::string path);

    Options options_;
    QNetworkAccessManager network_;
    std::set<std::string> inFlight_;
    std::set<std::string> missing_;
    std::map<std::string, QImage> images_;
};

} // namespace corvanta
