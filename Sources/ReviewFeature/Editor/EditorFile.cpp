#include "ReviewFeature/Editor/EditorFile.h"

#include "CorvantaDomain/Kit/Utf8.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::string sha256(std::string_view bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Opens without following a named pipe into a wait; answers the descriptor or -1 with errno set.
int openForReading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

struct Contents {
    bool exists = false;
    std::string error; // set when the file exists but cannot be read
    std::string bytes;
    struct stat status {};
};

Contents contentsAt(const std::string& path) {
    Contents contents;
    int descriptor = openForReading(path);
    if (descriptor < 0) {
        int error = errno;
        if (error == ENOENT)
            return contents;
        contents.exists = true;
        contents.error = std::strerror(error);
        return contents;
    }
    contents.exists = true;
    if (fstat(descriptor, &contents.status) != 0 || !S_ISREG(contents.status.st_mode)) {
        contents.error = "it is not a regular file";
        ::close(descriptor);
        return contents;
    }
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            contents.error = std::strerror(errno);
            break;
        }
        if (count == 0)
            break;
        contents.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return contents;
}

// The pairs (new index, old index) of a longest common run of equal lines.
std::vector<std::pair<std::size_t, std::size_t>> commonLines(const std::vector<std::string>& now,
                                                             const std::vector<std::string>& before) {
    const std::size_t n = now.size();
    const std::size_t m = before.size();
    std::vector<std::vector<std::uint32_t>> length(n + 1, std::vector<std::uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            length[i][j] =
                now[i] == before[j] ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        if (now[i] == before[j]) {
            pairs.emplace_back(i++, j++);
        } else if (length[i + 1][j] >= length[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

std::vector<std::string> splitAtLineFeeds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

EditorFile EditorFile::fromBytes(std::string_view bytes) {
    EditorFile file;
    file.kind = Kind::readable;
    if (bytes.starts_with(byteOrderMark)) {
        file.hasByteOrderMark = true;
        bytes.remove_prefix(byteOrderMark.size());
    }
    std::string line;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        char character = bytes[index];
        if (character != '\n' && character != '\r') {
            line.push_back(character);
            continue;
        }
        std::string ending(1, character);
        if (character == '\r' && index + 1 < bytes.size() && bytes[index + 1] == '\n') {
            ending = "\r\n";
            ++index;
        }
        file.lines.push_back(std::move(line));
        file.endings.push_back(std::move(ending));
        line.clear();
    }
    file.lines.push_back(std::move(line));
    file.endings.emplace_back();
    for (std::size_t index = 0; index < file.lines.size(); ++index) {
        if (index > 0)
            file.text.push_back('\n');
        file.text += file.lines[index];
    }
    return file;
}

EditorFile EditorFile::read(const std::string& path) {
    Contents contents = contentsAt(path);
    EditorFile file;
    if (!contents.exists) {
        file.kind = Kind::missing;
        return file;
    }
    if (contents.error.empty() && !utf8::isValid(contents.bytes))
        contents.error = "it is not valid UTF-8 text";
    if (!contents.error.empty()) {
        file.kind = Kind::unreadable;
        file.reason = contents.error;
        file.identity = {true, static_cast<std::uint64_t>(contents.status.st_dev),
                         static_cast<std::uint64_t>(contents.status.st_ino), ""};
        return file;
    }
    file = fromBytes(contents.bytes);
    file.identity = {true, static_cast<std::uint64_t>(contents.status.st_dev),
                     static_cast<std::uint64_t>(contents.status.st_ino), sha256(contents.bytes)};
    return file;
}

EditorFile::Identity EditorFile::identityAt(const std::string& path) {
    Contents contents = contentsAt(path);
    if (!contents.exists)
        return {};
    return {true, static_cast<std::uint64_t>(contents.status.st_dev),
            static_cast<std::uint64_t>(contents.status.st_ino),
            contents.error.empty() ? sha256(contents.bytes) : ""};
}

std::string EditorFile::bytesForSaving(const std::string& text) const {
    std::vector<std::string> now = splitAtLineFeeds(text);

    // The file's most common ending, the first seen on a tie.
    std::string usual = "\n";
    std::map<std::string, std::size_t> counts;
    std::size_t best = 0;
    for (const auto& ending : endings) {
        if (ending.empty())
            continue;
        std::size_t count = ++counts[ending];
        if (count > best) {
            best = count;
            usual = ending;
        }
    }

    // Which of the file's lines each line of the text is, where it is one of them.
    std::vector<std::optional<std::size_t>> source(now.size());
    const std::size_t n = now.size();
    const std::size_t m = lines.size();
    std::size_t prefix = 0;
    while (prefix < n && prefix < m && now[prefix] == lines[prefix]) {
        source[prefix] = prefix;
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && now[n - 1 - suffix] == lines[m - 1 - suffix]) {
        source[n - 1 - suffix] = m - 1 - suffix;
        ++suffix;
    }
    const std::size_t middleNow = n - prefix - suffix;
    const std::size_t middleBefore = m - prefix - suffix;
    if (middleNow == middleBefore) {
        // Lines edited in place (the whitespace cleaning among them) keep their places.
        for (std::size_t offset = 0; offset < middleNow; ++offset)
            source[prefix + offset] = prefix + offset;
    } else if (middleNow * middleBefore <= 4'000'000) {
        std::vector<std::string> a(now.begin() + static_cast<std::ptrdiff_t>(prefix),
                                   now.begin() + static_cast<std::ptrdiff_t>(prefix + middleNow));
        std::vector<std::string> b(lines.begin() + static_cast<std::ptrdiff_t>(prefix),
                                   lines.begin() + static_cast<std::ptrdiff_t>(prefix + middleBefore));
        for (auto [i, j] : commonLines(a, b))
            source[prefix + i] = prefix + j;
    }

    std::string bytes;
    if (hasByteOrderMark)
        bytes += byteOrderMark;
    for (std::size_t index = 0; index < n; ++index) {
        bytes += now[index];
        if (index + 1 == n)
            break;
        const std::string* ending = source[index] ? &endings[*source[index]] : nullptr;
        bytes += ending && !ending->empty() ? *ending : usual;
    }
    return bytes;
}

void EditorFile::write(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A link is written through: the file it names is replaced, the link stays.
    fs::path target = fs::weakly_canonical(fs::path(path), error);
    if (error)
        target = path;
    struct stat status {};
    if (lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw std::runtime_error("The file " + path +
                                 " could not be saved because it is not a regular file.");
    QSaveFile file(QString::fromStdString(target.string()));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("The file " + path +
                                 " could not be saved: " + file.errorString().toStdString());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        std::string message = file.errorString().toStdString();
        file.cancelWriting();
        throw std::runtime_error("The file " + path + " could not be saved: " + message);
    }
    if (!file.commit())
        throw std::runtime_error("The file " + path +
                                 " could not be saved: " + file.errorString().toStdString());
}

} // namespace corvanta
