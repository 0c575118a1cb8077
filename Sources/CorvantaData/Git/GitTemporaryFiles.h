#pragma once

// Private scratch files of git operations (temporary indexes, reverse patches) in the per-user
// temporary directory. Each is new (never an existing entry taken over), readable by this user only,
// and removed by whoever made it on every way out.

#include <string>
#include <string_view>

namespace corvanta::gittemporary {

// $TMPDIR when it names an absolute folder, "/tmp" otherwise.
std::string directory();

// A new folder (mode 0700) named `prefix` and a fresh UUID; throws std::system_error.
std::string makeFolder(std::string_view prefix);

// A new file (mode 0600) named `prefix`, a fresh UUID and `suffix`, holding `content`; throws
// std::system_error, leaving nothing behind.
std::string writeFile(std::string_view prefix, std::string_view suffix, std::string_view content);

// A new file (mode 0600) at `path`, never an entry already there nor through a link, holding
// `content`; throws std::system_error.
void writeNewFile(const std::string& path, std::string_view content);

// Removes the file or folder and everything in it, ignoring failures.
void remove(const std::string& path) noexcept;

// Removes a path when it goes out of scope.
class Removal {
public:
    explicit Removal(std::string path) : path_(std::move(path)) {}
    ~Removal() { remove(path_); }
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;

private:
    std::string path_;
};

} // namespace corvanta::gittemporary
