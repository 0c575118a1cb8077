#pragma once

#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaDomain/Text/SearchHit.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta {

// The file-list reads in flight, one per worktree, shared by every copy of the session service so
// that callers asking for the same worktree at the same time share one run of the tool. An entry
// lives only while its read runs; finished lists are not kept.
class FileListings {
public:
    using Read = std::shared_future<std::vector<std::string>>;

    // The read in flight for the worktree when there is one; otherwise `read`, now registered as
    // the worktree's, and true.
    std::pair<Read, bool> join(const std::string& worktreePath, const Read& read);
    void finish(const std::string& worktreePath);
    // How many reads run.
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Read> running_;
};

// A worktree's files and their contents as the editor's file finder sees them, through the search
// tool "rg": hidden files included, nothing under ".git", and broad answers capped.
struct FileListing {
    static constexpr std::size_t mostFiles = 5000;
    static constexpr std::size_t mostSearchLines = 200;

    std::shared_ptr<ProcessRunner> processes;
    std::shared_ptr<FileListings> listings;
    // How long one list or search may take before the tool and what it started are stopped and the
    // answer is empty. A very large worktree on a cold disk is read within seconds; a minute ends a
    // run held by a named pipe or a runaway tree an agent left there without failing such a read.
    std::chrono::milliseconds timeLimit = std::chrono::minutes(1);

    // Relative paths in the tool's path order. Never fails: a failed run lists what it printed, one
    // stopped at the time limit nothing.
    std::vector<std::string> listFiles(const std::string& worktreePath) const;
    // Never fails. The query is always a pattern, never an option of the tool, however it begins.
    std::vector<SearchHit> search(const std::string& worktreePath, const std::string& query) const;

    static std::vector<std::string> listArguments();
    static std::vector<std::string> searchArguments(const std::string& query);
    // The output parsers, over what the tool printed.
    static std::vector<std::string> files(std::string_view output);
    static std::vector<SearchHit> hits(std::string_view output);

private:
    std::vector<std::string> readFiles(const std::string& worktreePath) const;
    // What the tool printed, up to the end of its last whole record (`recordEnd`); nothing when it could
    // not be started or ran past the time limit.
    std::string run(const std::vector<std::string>& arguments, const std::string& worktreePath,
                    std::int64_t outputLimit, char recordEnd) const;
};

} // namespace corvanta
