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

// Calls `done` on the main thread with the image, or a null image when it could not be loaded; not at
// all once `context` is gone.
void load(const QUrl& url, QObject* context, std::function<void(QImage)> done);

// Reads a regular file of at most `maximumBytes` without blocking on special files; empty on refusal.
QByteArray readRegularFile(const QString& path);

} // namespace corvanta::ImageLoader
