/*
 * Exchanges edit requests and answers with another process through marker files in one folder,
 * matched by a shared id and told apart by suffix. Listing reads the requests, drops unusable ones
 * together with their markers, hides those already answered and orders the rest by date. Claiming
 * and answering share one write routine, which publishes a finished file under its final name. No
 * request is remembered in memory, so each listing reflects the folder as it is read.
 */
#include "CorvantaData/Agents/ExternalEditSpool.h"

#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaData/Agents/FileDates.h"
#include "CorvantaDomain/Kit/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr std::string_view requestSuffix = ".request";

std::vector<std::string> sortedNames(const std::string& directory) {
    std::vector<std::string> names;
    DIR* folder = opendir(directory.c_str());
    if (!folder)
        return names;
    while (auto* entry = readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(folder);
    // readdir promises no order; the stable sort in pending() relies on this one to settle equal
    // dates by name.
    std::sort(names.begin(), names.end());
    return names;
}

// The process may still wait for its answer. Process id 0 and negative ids would probe a whole
// process group, which always answers; no requester has one.
bool isAlive(std::int32_t processIdentifier) {
    if (processIdentifier <= 0)
        return false;
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means it does but
    // may not be signalled by this user.
    return kill(processIdentifier, 0) == 0 || errno == EPERM;
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

} // namespace

ExternalEditSpool::ExternalEditSpool(std::string directory, DateReader creationDate)
    : directory(std::move(directory)),
      creationDate(creationDate ? std::move(creationDate) : DateReader(FileDates::creationDate)) {}

std::vector<ExternalEdit> ExternalEditSpool::pending() const {
    std::vector<std::pair<Date, ExternalEdit>> waiting;
    for (const auto& name : sortedNames(directory)) {
        if (!std::string_view(name).ends_with(requestSuffix))
            continue;
        std::string id = name.substr(0, name.size() - requestSuffix.size());
        std::string path = directory + "/" + name;
        auto bytes = AgentFiles::readWhole(path, requestByteLimit);
        auto edit = bytes ? ExternalEdit::fromJson(id, *bytes) : std::nullopt;
        // Only the edit kind depends on a living process; a request of another kind stays listed
        // after its requester ends.
        if (!edit || (edit->kind == ExternalEdit::Kind::edit && !isAlive(edit->processIdentifier))) {
            remove(id);
            continue;
        }
        // Tested after the removal above, so an answered edit whose process has ended is deleted
        // rather than kept.
        if (exists(directory + "/" + id + ".done"))
            continue;
        // A request without a readable date sorts as the oldest and so comes first.
        waiting.emplace_back(creationDate(path).value_or(Date::distantPast()), std::move(*edit));
    }
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ExternalEdit> edits;
    edits.reserve(waiting.size());
    for (auto& [date, edit] : waiting)
        edits.push_back(std::move(edit));
    return edits;
}

void ExternalEditSpool::remove(std::string_view id) const {
    // A request may lack some of these files; the failed unlink of a missing one is ignored.
    for (auto suffix : {".request", ".open", ".done"})
        unlink((directory + "/" + std::string(id) + suffix).c_str());
}

void ExternalEditSpool::claim(std::string_view id) const {
    write("", directory + "/" + std::string(id) + ".open");
}

void ExternalEditSpool::finish(std::string_view id, bool saved) const {
    write(saved ? "0" : "1", directory + "/" + std::string(id) + ".done");
}

void ExternalEditSpool::write(std::string_view text, const std::string& path) {
    std::string partial = path + ".partial";
    // O_TRUNC lets a partial file left by an interrupted write be reused, and O_NOFOLLOW makes the
    // open fail when the partial name is a link.
    int descriptor = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    bool written = fileio::writeAll(descriptor, text);
    // close comes first in the condition so that the descriptor is released even when the write
    // failed.
    if (close(descriptor) != 0 || !written)
        return;
    // A move, not a replacement: an answer already given stays.
    if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EINVAL || errno == ENOSYS) { // a file system without RENAME_NOREPLACE
        // link also fails when the target exists, so the earlier answer is kept on this route too.
        if (link(partial.c_str(), path.c_str()) == 0)
            unlink(partial.c_str());
    }
}

} // namespace corvanta
