#include "CorvantaData/Sessions/Panes/FileListing.h"

#include "CorvantaData/GitChecks/RuleFileCheck.h"

#include <charconv>
#include <filesystem>
#include <sys/stat.h>

namespace corvanta {

namespace {

// Room for the capped number of lines even when each is as long as a path can be: the run stops
// early instead of filling memory with lines that would be dropped.
constexpr std::int64_t listOutputLimit = FileListing::mostFiles * 4097;
constexpr std::int64_t searchOutputLimit = FileListing::mostSearchLines * 8192;

std::string_view withoutDotSlash(std::string_view path) {
    if (path.starts_with("./"))
        path.remove_prefix(2);
    return path;
}

// The non-empty pieces of the output between separators, at most `most` of them.
std::vector<std::string_view> firstPieces(std::string_view output, char separator, std::size_t most) {
    std::vector<std::string_view> pieces;
    while (!output.empty() && pieces.size() < most) {
        auto end = output.find(separator);
        auto piece = output.substr(0, end);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            break;
        output.remove_prefix(end + 1);
    }
    return pieces;
}

// What the tool opens by itself in the worktree: unlike git it reads through links, goes into ".git"
// folders (the worktree's own too when it sorts, whatever the glob) and reads the exclude file of
// every repository it meets, nested ones included.
const rulefiles::TreeReader tool{{".gitignore", ".ignore", ".rgignore"}, true, true};

// Whether a rule file of a folder above the worktree is, or leads to, a named pipe or another
// special file: the tool opens those whether or not it applies them, and agents write some of those
// folders.
bool specialAbove(const std::string& worktreePath) {
    auto folder = std::filesystem::path(worktreePath).lexically_normal();
    while (folder.has_parent_path() && folder.parent_path() != folder) {
        folder = folder.parent_path();
        for (auto name : tool.names) {
            struct stat info {};
            auto path = (folder / name).string();
            if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
                return true;
        }
    }
    return false;
}

// Whether every rule file the tool would open by itself can be read without waiting: those git reads
// at the worktree's top and in its git directory, the tool's own in every folder, and those above. A
// named pipe among them would hold each run to the time limit.
bool ruleFilesCanBeRead(const std::string& worktreePath) {
    return !rulefiles::firstBlocking(worktreePath) && !rulefiles::firstSpecialBelow(worktreePath, tool) &&
           !specialAbove(worktreePath);
}

// Where one cannot, the tool reads none of them: every file is listed, ignored ones included.
std::vector<std::string> withoutRuleFiles(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, "--no-ignore");
    return arguments;
}

} // namespace

std::pair<FileListings::Read, bool> FileListings::join(const std::string& worktreePath, const Read& read) {
    std::lock_guard lock(mutex_);
    auto [entry, inserted] = running_.try_emplace(worktreePath, read);
    return {entry->second, inserted};
}

void FileListings::finish(const std::string& worktreePath) {
    std::lock_guard lock(mutex_);
    running_.erase(worktreePath);
}

std::size_t FileListings::count() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

std::vector<std::string> FileListing::listArguments() {
    // Names end in a NUL, not a line break: a file name may hold line breaks and colons.
    return {"rg", "--files", "--null", "--sort", "path", "--hidden", "--glob", "!.git/**"};
}

std::vector<std::string> FileListing::searchArguments(const std::string& query) {
    // The query in "--regexp=" form and "--" before the path: a query such as "--pre=cmd" would
    // otherwise be an option, and that one runs a command for every file searched.
    return {"rg",          "--null",   "--no-heading",  "--line-number", "--color",
            "never",       "--hidden", "--glob",        "!.git/**",      "--smart-case",
            "--max-count", "5",        "--max-columns", "300",           "--regexp=" + query,
            "--",          "."};
}

std::vector<std::string> FileListing::files(std::string_view output) {
    std::vector<std::string> found;
    for (auto name : firstPieces(output, '\0', mostFiles))
        found.emplace_back(withoutDotSlash(name));
    return found;
}

std::vector<SearchHit> FileListing::hits(std::string_view output) {
    // Each hit is the file's name and a NUL, then the line number, ":" and the line's text up to the
    // line break. The name may hold anything but a NUL, so the line breaks are looked for after it.
    std::vector<SearchHit> found;
    std::size_t lines = 0;
    while (!output.empty() && lines < mostSearchLines) {
        auto nul = output.find('\0');
        if (nul == std::string_view::npos)
            break;
        auto file = output.substr(0, nul);
        auto rest = output.substr(nul + 1);
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (file.empty() && line.empty())
            continue;
        ++lines;
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto number = line.substr(0, colon);
        std::int64_t value = 0;
        auto [last, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (file.empty() || number.empty() || error != std::errc() || last != number.data() + number.size() ||
            number[0] == '-')
            continue;
        found.push_back(
            SearchHit{std::string(withoutDotSlash(file)), value, std::string(line.substr(colon + 1))});
    }
    return found;
}

std::string FileListing::run(const std::vector<std::string>& arguments, const std::string& worktreePath,
                             std::int64_t outputLimit, char recordEnd) const {
    try {
        auto result =
            processes->run(ruleFilesCanBeRead(worktreePath) ? arguments : withoutRuleFiles(arguments),
                           worktreePath, {}, outputLimit, {}, timeLimit);
        auto output = std::move(result.standardOutput);
        // A run stopped at the limit may end inside a record.
        if (result.outputLimitExceeded) {
            auto end = output.rfind(recordEnd);
            output.erase(end == std::string::npos ? 0 : end + 1);
        }
        return output;
    } catch (...) {
        return {};
    }
}

std::vector<std::string> FileListing::readFiles(const std::string& worktreePath) const {
    return files(run(listArguments(), worktreePath, listOutputLimit, '\0'));
}

std::vector<std::string> FileListing::listFiles(const std::string& worktreePath) const {
    std::promise<std::vector<std::string>> promise;
    auto [read, mine] = listings->join(worktreePath, promise.get_future().share());
    if (!mine)
        return read.get();
    // The read runs on this caller's thread; the ones that joined wait for its list.
    std::vector<std::string> found;
    try {
        found = readFiles(worktreePath);
    } catch (...) {
        listings->finish(worktreePath);
        promise.set_exception(std::current_exception());
        throw;
    }
    listings->finish(worktreePath);
    promise.set_value(found);
    return found;
}

std::vector<SearchHit> FileListing::search(const std::string& worktreePath, const std::string& query) const {
    if (query.empty())
        return {};
    return hits(run(searchArguments(query), worktreePath, searchOutputLimit, '\n'));
}

} // namespace corvanta
