#include "CorvantaData/Git/IndexGitlinks.h"

#include "CorvantaDomain/Kit/FileIO.h"

#include <cstdint>

namespace corvanta::indexgitlinks {

namespace {

constexpr std::uint32_t gitlinkMode = 0160000;
constexpr std::uint32_t directoryMode = 0040000;
constexpr std::uint16_t extendedFlag = 0x4000;
constexpr std::uint16_t nameLengthMask = 0x0fff;
// Stat data (ctime, mtime, dev, ino, mode, uid, gid, size) before the object id.
constexpr std::size_t statBytes = 40;
constexpr std::size_t modeOffset = 24;
constexpr std::size_t byteLimit = std::size_t{256} << 20;

std::uint32_t word(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::uint16_t half(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

} // namespace

std::optional<std::vector<std::string>> parse(std::string_view bytes, std::size_t hashSize) {
    if (hashSize == 0 || bytes.size() < 12 + hashSize || bytes.substr(0, 4) != "DIRC")
        return std::nullopt;
    const auto version = word(bytes, 4);
    if (version != 2 && version != 3)
        return std::nullopt;
    const auto count = word(bytes, 8);
    const std::size_t end = bytes.size() - hashSize; // the checksum follows everything else
    std::vector<std::string> paths;
    std::size_t at = 12;
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        std::size_t flagsAt = at + statBytes + hashSize;
        if (flagsAt + 2 > end)
            return std::nullopt;
        const auto mode = word(bytes, at + modeOffset);
        const auto flags = half(bytes, flagsAt);
        std::size_t nameAt = flagsAt + 2;
        if (flags & extendedFlag) {
            if (version < 3)
                return std::nullopt;
            nameAt += 2;
        }
        const auto terminator = bytes.find('\0', nameAt);
        if (terminator == std::string_view::npos || terminator >= end)
            return std::nullopt;
        const auto name = bytes.substr(nameAt, terminator - nameAt);
        if ((flags & nameLengthMask) != nameLengthMask && name.size() != (flags & nameLengthMask))
            return std::nullopt;
        // A sparse index holds whole folders as entries, submodules possibly among their contents.
        if ((mode & 0170000) == directoryMode)
            return std::nullopt;
        if ((mode & 0170000) == gitlinkMode && (paths.empty() || paths.back() != name))
            paths.emplace_back(name);
        // The entry is padded with one to eight zero bytes to a multiple of eight.
        at += ((nameAt - at) + name.size() + 8) & ~std::size_t{7};
        if (at > end)
            return std::nullopt;
    }
    while (at < end) {
        if (at + 8 > end)
            return std::nullopt;
        const auto signature = bytes.substr(at, 4);
        // A split index keeps its entries in another file; a sparse one marks itself so.
        if (signature == "link" || signature == "sdir")
            return std::nullopt;
        const std::size_t size = word(bytes, at + 4);
        if (size > end - at - 8)
            return std::nullopt;
        at += 8 + size;
    }
    return paths;
}

std::optional<std::vector<std::string>> read(const std::string& path) {
    auto bytes = fileio::readWithin(path, byteLimit);
    if (!bytes)
        return std::nullopt;
    auto sha1 = parse(*bytes, 20);
    auto sha256 = parse(*bytes, 32);
    if (sha1.has_value() == sha256.has_value())
        return std::nullopt;
    return sha1 ? sha1 : sha256;
}

} // namespace corvanta::indexgitlinks
