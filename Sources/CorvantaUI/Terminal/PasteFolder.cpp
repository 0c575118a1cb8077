/*
 * Chooses the folder for pasted images and writes each one there as a new file. The folder is
 * opened once, and the checks, the creation and the removal all go through that descriptor, so
 * renaming or replacing the path in between does not redirect them.
 */
#include "CorvantaUI/Terminal/PasteFolder.h"

#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

std::filesystem::path pasteFolder(const char* runtimeDirectory,
                                  const std::filesystem::path& temporaryDirectory) {
    if (runtimeDirectory && runtimeDirectory[0] == '/') {
        return std::filesystem::path(runtimeDirectory) / "corvanta-paste";
    }
    return temporaryDirectory / ("corvanta-paste-" + std::to_string(geteuid()));
}

std::optional<std::filesystem::path> writePastedImage(const QByteArray& png,
                                                      const std::filesystem::path& folder) {
    // A folder left by an earlier paste is fine here; its owner and mode are checked below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) {
        return std::nullopt;
    }
    struct stat facts {};
    // Rights for others are taken away, not refused: mode 0755 leaves 055 under the mask, so the
    // folder is set to 0700.
    if (fstat(directory, &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != geteuid() ||
        ((facts.st_mode & 077) != 0 && fchmod(directory, 0700) != 0)) {
        close(directory);
        return std::nullopt;
    }
    const std::string name =
        "pasted-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".png";
    const int file =
        openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        close(directory);
        return std::nullopt;
    }
    const char* data = png.constData();
    auto left = static_cast<std::size_t>(png.size());
    bool written = true;
    while (left > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t done = write(file, data, left);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            written = false;
            break;
        }
        data += done;
        left -= static_cast<std::size_t>(done);
    }
    // close stands first so that it runs even after a failed write, and because it can report a
    // write error itself.
    written = close(file) == 0 && written;
    if (!written) {
        unlinkat(directory, name.c_str(), 0); // no half image is left for anyone to open
    }
    close(directory);
    if (!written) {
        return std::nullopt;
    }
    return folder / name;
}

} // namespace corvanta
