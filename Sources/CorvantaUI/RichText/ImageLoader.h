#pragma once

// Loads an image for a view without ever blocking the main thread. Sources come from untrusted
// Markdown, so a file must be a regular file (a FIFO or a device such as /dev/zero is refused without
// being read) and no image may exceed `maximumBytes`; a web image gives up after `timeoutMilliseconds`.

#include <QImage>
#include <QObject>
#include <QUrl>
#include <functional>

namespace corvanta::ImageLoader {

inline constexpr qint64 maximumBytes = 20 * 1024 * 1024;
inline constexpr int timeoutMilliseconds = 15'000;
inline constexpr int maximumRedirects = 5;

// Calls `done` on the main thread with the image, or a null image when it could not be loaded; not at
// all once `context` is gone. A web load follows a redirect only as `followsRedirect` allows.
void load(const QUrl& url, QObject* context, std::function<void(QImage)> done);

// Whether the address is one GitHub itself writes for an image uploaded to an issue, a pull request or
// a comment, over https. Only those images of text from outside load without the user asking: any
// other address tells whoever wrote it when and from where the text was read, and reaches hosts
// inside the user's network on a stranger's say.
bool isGitHubAttachment(const QUrl& url);

// Whether a load of `requested` may go on to the redirect's `target`: to the same scheme, host and
// port, or to an attachment address.
bool followsRedirect(const QUrl& requested, const QUrl& target);

// Reads a regular file of at most `maximumBytes` without blocking on special files; empty on refusal.
QByteArray readRegularFile(const QString& path);

} // namespace corvanta::ImageLoader
