#pragma once

#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Sessions/ExternalEdit.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The folder through which the companion editor tool of host shells asks for edits: it writes
// "<id>.request" and waits; the application claims a request with "<id>.open" and answers with
// "<id>.done" ("0" saved, "1" abandoned). Nothing here throws: unreadable files and failed writes
// are passed over in silence.
struct ExternalEditSpool {
    using DateReader = std::function<std::optional<Date>(const std::string& path)>;

    // A request names two paths and a process; a larger file is not read, and is removed.
    static constexpr std::size_t requestByteLimit = 256u << 10;

    std::string directory;
    // When a request file was made; the file's birth time where the file system keeps one.
    DateReader creationDate;

    explicit ExternalEditSpool(std::string directory, DateReader creationDate = {});

    // The waiting requests, oldest first (equal dates in name order). Requests that cannot be read
    // (larger than `requestByteLimit` included) or decoded, and edits whose requesting process has ended, are
    // removed on the way; answered requests are kept on disk but not listed.
    std::vector<ExternalEdit> pending() const;
    // Deletes the request's ".request", ".open" and ".done" files.
    void remove(std::string_view id) const;
    // Takes a request up (an empty ".open") and answers it (".done").
    void claim(std::string_view id) const;
    void finish(std::string_view id, bool saved) const;

    // Writes the text to path + ".partial" and then moves it to the path, so that a reader never
    // sees half an answer. A path that already exists keeps its content.
    static void write(std::string_view text, const std::string& path);
};

} // namespace corvanta
