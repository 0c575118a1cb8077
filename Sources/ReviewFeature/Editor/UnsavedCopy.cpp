#include "ReviewFeature/Editor/UnsavedCopy.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaUI/Status/ErrorLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace corvanta {

namespace {

// Leaves room under the usual 255-byte limit of a name for the stamp, the hash and the extension.
constexpr std::size_t longestKeptName = 160;
constexpr std::size_t longestExtension = 16;

// The start of `text` within `bytes`, never cutting a UTF-8 character in two.
std::string utf8Prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::string unsavedCopyName(const std::string& stamp, const std::string& fileName) {
    if (fileName.size() <= longestKeptName)
        return stamp + "-" + fileName;
    // Shortened names of two long files must not meet: a hash of the whole name tells them apart,
    // and the extension stays so that the copy opens as the file did.
    const auto dot = fileName.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && fileName.size() - dot <= longestExtension
            ? fileName.substr(dot)
            : std::string();
    const std::string hash =
        QCryptographicHash::hash(QByteArray::fromStdString(fileName), QCryptographicHash::Sha256)
            .toHex()
            .left(12)
            .toStdString();
    const std::string stem = fileName.substr(0, fileName.size() - extension.size());
    return stamp + "-" + utf8Prefix(stem, longestKeptName - extension.size() - hash.size() - 1) + "-" + hash +
           extension;
}

std::string keepUnsavedCopy(const std::string& folder, const std::string& fileName, const std::string& text) {
    if (folder.empty())
        throw std::runtime_error("there is no folder to keep it in");
    const std::string parent = fileio::parentOf(folder);
    std::filesystem::create_directories(parent);
    // Made private before the walk below opens it; an existing folder is used as it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), folder);
    SharedFolder place = SharedFolder::open(parent, fileio::nameOf(folder));
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + "-" +
        makeUuid().substr(0, 8);
    const std::string name = unsavedCopyName(stamp, fileName);
    place.write(name, text, 0600);
    return place.path() + "/" + name;
}

std::string closedWhileWaiting(const std::string& title) {
    return "The edit of " + title + " was still waiting for an answer when its window closed.";
}

void keepUnsavedAndSay(const std::string& folder, const std::string& name, const std::string& text,
                       const std::string& reason) {
    try {
        std::string copy = keepUnsavedCopy(folder, fileio::nameOf(name), text);
        ErrorLog::shared().report(reason + " Your unsaved changes to " + name + " were kept in " + copy +
                                  ".");
    } catch (const std::exception& error) {
        ErrorLog::shared().report(reason + " Your unsaved changes to " + name +
                                  " could not be kept: " + error.what());
    }
}

} // namespace corvanta
