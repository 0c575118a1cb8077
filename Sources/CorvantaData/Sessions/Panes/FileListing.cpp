#include "CorvantaData/Sessions/Panes/FileListing.h"

#include <charconv>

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

std::vector<std::string_view> firstLines(std::string_view output, std::size_t most) {
    std::vector<std::string_view> lines;
    while (!output.empty() && lines.size() < most) {
        auto end = output.find('\n');
        auto line = output.substr(0, end);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        output.remove_prefix(end + 1);
    }
    return lines;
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
    return {"rg", "--files", "--sort", "path", "--hidden", "--glob", "!.git/**"};
}

std::vector<std::string> FileListing::searchArguments(const std::string& query) {
    // The query in "--regexp=" form and "--" before the path: a query such as "--pre=cmd" would
    // otherwise be an option, and that one runs a command for every file searched.
    return {"rg",       "--no-heading",  "--line-number", "--color",           "never",
            "--hidden", "--glob",        "!.git/**",      "--smart-case",      "--max-count",
            "5",        "--max-columns", "300",           "--regexp=" + query, "--",
            "."};
}

std::vector<std::string> FileListing::files(std::string_view output) {
    std::vector<std::string> found;
    for (auto line : firstLines(output, mostFiles))
        found.emplace_back(withoutDotSlash(line));
    return found;
}

std::vector<SearchHit> FileListing::hits(std::string_view output) {
    std::vector<SearchHit> found;
    for (auto line : firstLines(output, mostSearchLines)) {
        auto first = line.find(':');
        if (first == std::string_view::npos)
            continue;
        auto second = line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        auto number = line.substr(first + 1, second - first - 1);
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
            number[0] == '-')
            continue;
        found.push_back(SearchHit{std::string(withoutDotSlash(line.substr(0, first))), value,
                                  std::string(line.substr(second + 1))});
    }
    return found;
}

std::string FileListing::run(const std::vector<std::string>& arguments, const std::string& worktreePath,
                             std::int64_t outputLimit) const {
    try {
        auto result = processes->run(arguments, worktreePath, {}, outputLimit);
        auto output = std::move(result.standardOutput);
        // A run stopped at the limit may end inside a line.
        if (result.outputLimitExceeded) {
            auto end = output.rfind('\n');
            output.erase(end == std::string::npos ? 0 : end + 1);
        }
        return output;
    } catch (...) {
        return {};
    }
}

std::vector<std::string> FileListing::readFiles(const std::string& worktreePath) const {
    return files(run(listArguments(), worktreePath, listOutputLimit));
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
    return hits(run(searchArguments(query), worktreePath, searchOutputLimit));
}

} // namespace corvanta
