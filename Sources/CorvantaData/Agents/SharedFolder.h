#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace corvanta {

// A folder of the shared workspace, which agents write as well: it is reached from a trusted root
// one component at a time without following links, and files in it are read and replaced through
// its descriptor, so a link planted anywhere below the root cannot send a read or a write elsewhere.
class SharedFolder {
public:
    // Opens root + "/" + relative (components separated by "/"), creating the root and every
    // missing folder below it (mode 0777 less the umask). Throws std::system_error naming the path
    // when a component is a link or not a folder, or cannot be made or opened.
    static SharedFolder open(const std::string& root, std::string_view relative);
    // The same walk for reading: nothing is made, and none is returned when the root or a component
    // does not exist. Throws as `open` does for a link, a file where a folder should be, or ".." .
    static std::optional<SharedFolder> openExisting(const std::string& root, std::string_view relative);

    SharedFolder(SharedFolder&& other) noexcept;
    SharedFolder& operator=(SharedFolder&& other) noexcept;
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    ~SharedFolder();

    const std::string& path() const { return path_; }

    // The bytes of the regular file `name`; none when there is no such entry. Agents may leave a
    // file of any size there, so the read stops at `limit` bytes: a larger file throws
    // std::system_error with std::errc::file_too_large. Throws std::system_error as well when the
    // entry is a link, a FIFO or anything but a regular file, or cannot be read.
    std::optional<std::string> read(std::string_view name, std::size_t limit) const;
    // A read-only descriptor of the entry `name`, opened without following a link or waiting on a
    // FIFO (the caller checks its type and closes it); -1 with errno set when it cannot be opened.
    // Throws for a name that is not one plain entry, as below.
    int openEntry(std::string_view name) const;
    // The same for a regular file only: -1 for anything else (a FIFO, a folder, a device).
    int openRegular(std::string_view name) const;
    // Replaces `name` with a new file of `mode` holding `content`, through a temporary file and a
    // rename (an entry already there, a link included, is replaced, never followed). Throws
    // std::system_error on failure, leaving the old entry as it was.
    void write(std::string_view name, std::string_view content, mode_t mode) const;
    // A new regular file `name` of `mode` (less the umask), open for writing; -1 with errno set when
    // it cannot be made. An entry already there, a link included, is never opened (EEXIST).
    int createFile(std::string_view name, mode_t mode) const;
    // The folder `name` of this one, made when missing (mode 0777 less the umask); throws
    // std::system_error as `open` does when it is a link or not a folder.
    SharedFolder makeFolder(std::string_view name) const;
    // A new symbolic link `name` holding `target`, which is never followed here; throws
    // std::system_error when it cannot be made.
    void makeLink(std::string_view name, const std::string& target) const;
    // Both throw std::system_error (std::errc::invalid_argument) for a name that is not one plain
    // entry of this folder: empty, ".", "..", or holding a "/" or a NUL.

    // Removal (SharedFolder+Removal.cpp). A removal that meets a link where it walks through or
    // removes a folder throws LinkOnTheWay, whose message names the path and says that nothing is
    // deleted through a link; nothing was removed through it.
    struct LinkOnTheWay : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The folder holding `path`, walked as `openExisting` walks from the first of `roots` that `path`
    // lies strictly below as it is written; none when a folder on the way does not exist. Throws
    // LinkOnTheWay for a link or a file on the way, std::system_error (std::errc::invalid_argument)
    // when the path lies below none of the roots or holds "..".
    static std::optional<SharedFolder> openParent(const std::vector<std::string>& roots,
                                                  const std::string& path);
    // What the entry `name` is, a link not followed; none when there is no such entry.
    std::optional<struct stat> status(std::string_view name) const;
    // Removes the entry `name` when it is no folder: a file, or a link itself. Nothing there is no
    // failure; a folder throws std::system_error (EISDIR).
    void removeEntry(std::string_view name) const;
    // Removes the entry `name` and everything below it through the descriptors of its own folders:
    // a link met below is removed itself, never followed, so nothing outside is touched, whatever is
    // swapped while it runs. Nothing there is no failure. Throws LinkOnTheWay when `name` itself is
    // a link (left in place), and std::system_error for what stops the removal (a folder that cannot
    // be opened or emptied, a tree deeper than 256 folders); what went before stays gone.
    void removeTree(std::string_view name) const;

private:
    SharedFolder(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    // `name` checked to be one plain entry of this folder, as the members above check it.
    std::string entry(std::string_view name) const;
    // Folder by folder from the root; `making` creates what is missing, otherwise that gives none.
    static std::optional<SharedFolder> walk(const std::string& root, std::string_view relative, bool making);

    int descriptor_ = -1;
    std::string path_;
};

} // namespace corvanta
