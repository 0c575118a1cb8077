/*
 * Writes agent transcripts into the sandbox home of a SessionFixture and gives each file a chosen
 * modification time. The two transcript writers each work out a path and its JSON lines, then pass
 * both to one write step that creates the folders, stores the text and sets the time. The reader
 * of past sessions is made on request over the same paths, store and git client.
 */
#pragma once

// A sandbox home holding Claude Code and Codex transcripts, beside the workspace of a SessionFixture.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/Conversations/PastSessions.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "CorvantaDomain/Json/Json.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvanta::testing {

// Sets access and modification time alike, on a link itself rather than its target. A failed
// assertion records a fatal failure but leaves only this function, so the caller carries on.
inline void setModified(const std::string& path, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct TranscriptRig {
    // Must stay the first member, because the folder strings below are initialised from its paths.
    SessionFixture fixture;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::string worktrees = fixture.paths.sharedWorkspace + "/worktrees";
    std::string home = fixture.paths.sandboxHome;

    TranscriptRig() { std::filesystem::create_directories(home); }

    PastSessions past() const {
        return PastSessions{fixture.paths,
                            fixture.store,
                            fixture.git,
                            defaults,
                            {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()}};
    }

    // A Claude Code transcript of the working directory, with its first user message as title.
    std::string claude(const std::string& workingDirectory, const std::string& id, std::int64_t seconds,
                       const std::string& title = "Claude work") const {
        // The runner itself names the folder, so the file lands where its own rule expects it. The
        // result is dereferenced unchecked: the runner must have a directory for this path.
        auto folder = *ClaudeCodeRunner().transcriptDirectory(workingDirectory, home);
        auto path = folder + "/" + id + ".jsonl";
        // Dumping the title through Json adds the quotes and escapes, so a title holding a quote
        // still gives a valid line.
        write(path,
              R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":)" +
                  Json(title).dump() + "}]}}\n",
              seconds);
        return path;
    }

    // A Codex transcript that records the working directory, in Codex's dated tree.
    std::string codex(const std::string& workingDirectory, const std::string& id,
                      std::int64_t seconds) const {
        // The date folders and the timestamp in the first line are fixed; only the file time
        // follows the argument. Two transcripts with the same id therefore share one path.
        auto path = home + "/.codex/sessions/2026/03/10/rollout-" + id + ".jsonl";
        write(path,
              R"({"timestamp":"2026-03-10T14:05:09Z","type":"session_meta","payload":{"id":)" +
                  Json(id).dump() + R"(,"cwd":)" + Json(workingDirectory).dump() +
                  "}}\n"
                  R"({"type":"event_msg","payload":{"type":"user_message","message":"Codex work"}})"
                  "\n",
              seconds);
        return path;
    }

    static void write(const std::string& path, const std::string& content, std::int64_t seconds) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeFile(path, content);
        // Must come after the write, which would otherwise set the modification time to now.
        setModified(path, seconds);
    }

    static std::vector<std::string> ids(const std::vector<TranscriptSession>& sessions) {
        std::vector<std::string> found;
        for (const auto& session : sessions)
            found.push_back(session.id);
        return found;
    }
};

} // namespace corvanta::testing
