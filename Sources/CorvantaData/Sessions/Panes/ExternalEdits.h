#pragma once

#include "CorvantaData/Agents/DirectoryWake.h"
#include "CorvantaData/Agents/ExternalEditSpool.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Sessions/Overview/DirectoryChanges.h"
#include "CorvantaDomain/Sessions/ExternalEdit.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace corvanta {

// The pending edit requests of the spool as they change: a sweep on a thread of its own reads the
// spool at every change of the folder, and at least every `sweep` interval, and hands out each list
// that differs from the one before (the first one always). Lists wait, unbounded, until taken.
// Destroying the stream ends the sweep and lets go of the folder's watch.
class PendingEditStream {
public:
    // No wake: the folder is polled.
    PendingEditStream(ExternalEditSpool spool, std::shared_ptr<DirectoryWake> wake,
                      std::optional<std::chrono::milliseconds> sweepInterval);
    ~PendingEditStream();
    PendingEditStream(const PendingEditStream&) = delete;
    PendingEditStream& operator=(const PendingEditStream&) = delete;

    // The next list, waiting for one; none when `stop` is requested first.
    std::optional<std::vector<ExternalEdit>> next(std::stop_token stop = {});

    // The wait between two readings when no change wakes the sweep.
    static std::chrono::milliseconds sweepWait(std::optional<std::chrono::milliseconds> given, bool watched,
                                               bool pending);

private:
    void sweep(std::stop_token stop);

    ExternalEditSpool spool_;
    std::shared_ptr<DirectoryWake> wake_;
    std::optional<std::chrono::milliseconds> interval_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::vector<ExternalEdit>> lists_;
    std::jthread thread_; // last: it stops before the members it uses go
};

// Edits that programs in host shells ask of the application through the companion editor tool: the
// shells' environment, the stream of waiting requests and the three answers. Nothing here fails
// towards the caller.
struct ExternalEdits {
    WorkspacePaths paths;
    // The folder holding the companion tool's "bin" folder.
    std::string resourceDirectory = ".";
    std::shared_ptr<DirectoryChanges> watches = std::make_shared<DirectoryChanges>();

    ExternalEditSpool spool() const { return ExternalEditSpool(paths.editsDirectory()); }

    std::map<std::string, std::string> shellEnvironment() const;
    std::unique_ptr<PendingEditStream>
    pendingEdits(std::optional<std::chrono::milliseconds> sweepInterval = std::nullopt) const;
    void claimEdit(const ExternalEdit& edit) const;
    void discardEdit(const ExternalEdit& edit) const;
    void finishEdit(const ExternalEdit& edit, bool saved) const;
};

} // namespace corvanta
