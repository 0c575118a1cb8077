#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/Sessions/SessionService.h"

#include <QCoroTask>
#endif

#include <QUrl>
#include <string>
#include <vector>

namespace corvanta {

class ErrorLog;

// Files dropped or pasted onto an agent's terminal: each is copied where the sandboxed agent can read
// it, and the copy's path, followed by one space, is typed into the session's pane. Nothing submits
// the prompt. The first failure is reported and the rest are left alone.
struct DroppedFiles {
    SessionService service;
    ErrorLog* errors = nullptr; // must outlive the tasks

    // False for no files; else true at once, while a main-thread task hands them over in their order.
    // The task is not tied to any view.
    bool drop(const std::vector<QUrl>& files, const std::string& sessionName) const;
    // The hand-over itself.
    QCoro::Task<> handOver(std::vector<QUrl> files, std::string sessionName) const;

    // The file system path of a local file URL, byte for byte: a name that is not UTF-8 keeps its
    // bytes (a URL holds them percent-encoded).
    static std::string localPath(const QUrl& url);

private:
    static QCoro::Task<> handingOver(DroppedFiles self, std::vector<QUrl> files, std::string sessionName);
};

} // namespace corvanta
