#include "CorvantaData/GitChecks/RefFiles.h"

#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaDomain/Kit/FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace corvanta::reffiles {

namespace {

constexpr std::size_t refFileLimit = 4096;
constexpr std::size_t packedListLimit = std::size_t{32} << 20;
constexpr std::string_view symbolicMark = "ref: ";

// The one line of a ref file, without its line end; none for anything else.
std::optional<std::string_view> onlyLine(const std::string& text) {
    if (!text.ends_with('\n'))
        return std::nullopt;
    std::string_view line(text.data(), text.size() - 1);
    if (line.find('\n') != std::string_view::npos)
        return std::nullopt;
    return line;
}

// Whether nothing is at `path`: it is missing, or a part of the way is missing or no folder.
bool isAbsent(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

enum class Loose { absent, unclear };
// The id a loose ref file holds, or why there is none.
std::optional<std::string> looseId(const std::string& commonDirectory, const std::string& ref, Loose* why) {
    auto path = commonDirectory + "/" + ref;
    auto text = fileio::readWithin(path, refFileLimit);
    if (!text) {
        *why = isAbsent(path) ? Loose::absent : Loose::unclear;
        return std::nullopt;
    }
    auto line = onlyLine(*text);
    if (!line || !gitinput::isObjectName(*line)) {
        *why = Loose::unclear;
        return std::nullopt;
    }
    return std::string(*line);
}

} // namespace

std::optional<Repository> repository(const std::string& worktreePath) {
    try {
        auto location = RepositoryConfigCheck::locate(worktreePath);
        if (!location)
            return std::nullopt;
        return Repository{location->gitDirectory, location->commonDirectory};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Head> head(const Repository& repository) {
    auto text = fileio::readWithin(repository.gitDirectory + "/HEAD", refFileLimit);
    auto line = text ? onlyLine(*text) : std::nullopt;
    if (!line)
        return std::nullopt;
    if (gitinput::isObjectName(*line))
        return Head{std::string(*line), std::nullopt};
    if (!line->starts_with(symbolicMark))
        return std::nullopt;
    std::string ref(line->substr(symbolicMark.size()));
    if (!ref.starts_with("refs/heads/") || !gitinput::isValidRefName(ref))
        return std::nullopt;
    Loose why{};
    auto id = looseId(repository.commonDirectory, ref, &why);
    if (!id)
        return std::nullopt;
    return Head{std::move(*id), std::move(ref)};
}

std::optional<bool> exists(const Repository& repository, const std::string& ref) {
    if (!ref.starts_with("refs/") || !gitinput::isValidRefName(ref))
        return std::nullopt;
    Loose why{};
    if (looseId(repository.commonDirectory, ref, &why))
        return true;
    if (why != Loose::absent)
        return std::nullopt;
    auto packedPath = repository.commonDirectory + "/packed-refs";
    auto packed = fileio::readWithin(packedPath, packedListLimit);
    if (!packed)
        return isAbsent(packedPath) ? std::optional<bool>(false) : std::nullopt;
    // "<id> <name>" lines, a "# pack-refs" header and "^<id>" lines of peeled tags.
    std::string_view rest(*packed);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        auto line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (line.starts_with('#') || line.starts_with('^'))
            continue;
        auto space = line.find(' ');
        if (space == std::string_view::npos || !gitinput::isObjectName(line.substr(0, space)))
            return std::nullopt;
        if (line.substr(space + 1) == ref)
            return true;
    }
    return false;
}

} // namespace corvanta::reffiles
