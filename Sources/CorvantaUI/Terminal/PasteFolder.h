#pragma once

// Where pasted images become files: a folder only this user can enter, so that no one else can
// plant, read or redirect the files an agent is told to open.

#include <QByteArray>
#include <filesystem>
#include <optional>

namespace corvanta {

// "corvanta-paste" in the user's runtime folder when `runtimeDirectory` is an absolute path, else
// "corvanta-paste-<uid>" in `temporaryDirectory`.
std::filesystem::path pasteFolder(const char* runtimeDirectory,
                                  const std::filesystem::path& temporaryDirectory);

// Writes `png` to a new file "pasted-<UUID>.png" in `folder`, making the folder (mode 0700) when it
// is missing. None when the folder is a link, not a folder, not ours, or the file cannot be made new.
std::optional<std::filesystem::path> writePastedImage(const QByteArray& png,
                                                      const std::filesystem::path& folder);

} // namespace corvanta
