#include "CorvantaData/GitChecks/RefFiles.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"

#include <string_view>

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

// The text of the small file `relative` below `root`, reached one folder at a time without following a
// link. None with `absent` set when nothing is there; none with it clear for anything else (a link, a
// folder, a FIFO, a file past the bound).
std::optional<std::string> readBelow(const std::string& root, const std::string& relative, std::size_t limit,
                                     bool& absent) {
    auto slash = relative.rfind('/');
    auto folderPart = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    absent = false;
    try {
        auto folder = SharedFolder::openExisting(root, folderPart);
        auto text = folder ? folder->read(relative.substr(slash + 1), limit) : std::nullopt;
        absent = !text;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The id a loose ref file holds; none with `absent` telling whether there is no such file.
std::optional<std::string> looseId(const std::string& commonDirectory, const std::string& ref, bool& absent) {
    auto text = readBelow(commonDirectory, ref, refFileLimit, absent);
    auto line = text ? onlyLine(*text) : std::nullopt;
    if (!line || !gitinput::isObjectName(*line))
        return std::nullopt;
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
    bool absent = false;
    auto text = readBelow(repository.gitDirectory, "HEAD", refFileLimit, absent);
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
    auto id = looseId(repository.commonDirectory, ref, absent);
    if (!id)
        return std::nullopt;
    return Head{std::move(*id), std::move(ref)};
}

std::optional<bool> exists(const Repository& repository, const std::string& ref) {
    if (!ref.starts_with("refs/") || !gitinput::isValidRefName(ref))
        return std::nullopt;
    bool absent = false;
    if (looseId(repository.commonDirectory, ref, absent))
        return true;
    if (!absent)
        return std::nullopt;
    auto packed = readBelow(repository.commonDirectory, "packed-refs", packedListLimit, absent);
    if (!packed)
        return absent ? std::optional<bool>(false) : std::nullopt;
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
